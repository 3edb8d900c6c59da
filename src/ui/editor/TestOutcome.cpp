/*
 * Turns what a connection test gave into the outcome and the words the editor shows. Output goes
 * through ofOutput; a thrown error goes through refusedHostKey and, when that finds a refused key,
 * on to ofRefusedHostKey. After a key was trusted, afterTrust joins the repeated test's outcome
 * with the notes on lines that still trust another key. The functions keep no state, so each
 * result depends on the arguments alone.
 */
#include "ui/editor/TestOutcome.h"

#include "ssh/KnownHosts.h"
#include "ssh/SSHError.h"

namespace test_outcome {

QString connectErrorText()
{
    return QStringLiteral("Couldn't connect. Check host, port, and credentials.");
}

TestOutcome ofOutput(const QString& output)
{
    // The whole trimmed text is compared, so "ok\n" passes, while a greeting printed ahead of it,
    // as in "Welcome\nok", fails the test.
    if (output.trimmed() == QLatin1String("ok"))
        return TestOutcome::success();
    return TestOutcome::error(connectErrorText());
}

std::optional<HostKeyChange> refusedHostKey(const std::exception& error)
{
    // Casting the pointer gives null for any other exception type, where a reference cast would
    // throw. The caller has to pass the error as caught by reference, since a sliced copy would no
    // longer be an SSHError.
    const auto* ssh = dynamic_cast<const SSHError*>(&error);
    if (!ssh)
        return std::nullopt;
    return ssh->hostKeyChange();
}

TestOutcome ofRefusedHostKey(const HostKeyChange& change)
{
    // The two verdicts that offer no trust are taken out first and become plain text. Whatever
    // remains carries the change on for pinning, so a new verdict that must not be pinned needs
    // its own test above the last return.
    if (change.verdict == HostKeyChange::Verdict::revoked)
        return TestOutcome::error(revokedKeyText(change.hop));
    if (change.verdict == HostKeyChange::Verdict::uncertified)
        return TestOutcome::error(uncertifiedKeyText(change.hop));
    return TestOutcome::hostKeyChanged(change);
}

QString hostKeyTitle(HostKeyChange::Hop hop)
{
    return hop == HostKeyChange::Hop::jump ? QStringLiteral("The jump host's SSH host key changed")
                                           : QStringLiteral("This server's SSH host key changed");
}

QString hostKeyExplanation()
{
    return QStringLiteral("Usually means the server was rebuilt or re-deployed. If you didn't expect this, stop — it "
                          "could also be a man-in-the-middle attack.");
}

QString knownHostsErrorText(const QString& name)
{
    return QStringLiteral("Couldn't update ~/.ssh/known_hosts. Try running: ") + known_hosts::manualRemovalCommand(name);
}

QString knownHostsPatternText(const QString& file, int lineNumber, const QString& patterns)
{
    // One arg call with all the values fills the places in a single pass, so a "%1" inside a path
    // or pattern stays as it is. Chained calls would replace it.
    return QStringLiteral("Line %1 of %2 pins this host through the pattern \"%3\", which other hosts share, so it was "
                          "left as it is. To remove that line: %4")
        .arg(QString::number(lineNumber), file, patterns, known_hosts::lineRemovalCommand(file, lineNumber));
}

QString revokedKeyText(HostKeyChange::Hop hop)
{
    if (hop == HostKeyChange::Hop::jump)
        return QStringLiteral(
            "The jump host's SSH host key is revoked: SSH refused the key it offered because your known_hosts or "
            "RevokedHostKeys file marks it as revoked. It may have been stolen to impersonate the jump host. Nothing was "
            "trusted or changed; ask the jump host's administrator to replace the key.");
    return QStringLiteral(
        "This server's SSH host key is revoked: SSH refused the key it offered because your known_hosts or "
        "RevokedHostKeys file marks it as revoked. It may have been stolen to impersonate the server. Nothing was "
        "trusted or changed; ask the server's administrator to replace the key.");
}

QString uncertifiedKeyText(HostKeyChange::Hop hop)
{
    // Pinning the key would trust it in place of the authority: the user's
    // own ssh asks before that, so the choice stays theirs, made there.
    const QString who = hop == HostKeyChange::Hop::jump ? QStringLiteral("the jump host") : QStringLiteral("the server");
    // The same host in two forms: this one opens the sentence, the other stands inside it, where
    // %2 occurs twice and is filled both times.
    const QString whose = hop == HostKeyChange::Hop::jump ? QStringLiteral("The jump host") : QStringLiteral("This server");
    return QStringLiteral(
        "%1 offered an SSH host key without a certificate from the authority your known_hosts trusts for it, so SSH "
        "refused it. It could be a man-in-the-middle attack, or %2 lost its certificate. Nothing was trusted or changed; "
        "ask %2's administrator, and if the key is right, accept it by connecting with ssh yourself.")
        .arg(whose, who);
}

QString otherPinText(const QString& file, int lineNumber, bool systemWide)
{
    // Without a positive line number no removal command can be built, so the text names just the
    // file.
    if (lineNumber <= 0)
        return file + QStringLiteral(" still trusts another key for this host.");
    const QString command = known_hosts::lineRemovalCommand(file, lineNumber);
    if (systemWide)
        return QStringLiteral("Line %1 of %2, a system-wide file that Tarnel leaves as it is, still trusts another key "
                              "for this host. To remove that line: sudo %3")
            .arg(QString::number(lineNumber), file, command);
    return QStringLiteral("Line %1 of %2 still trusts another key for this host. To remove that line: %3")
        .arg(QString::number(lineNumber), file, command);
}

TestOutcome afterTrust(const TestOutcome& retest, const QStringList& notes)
{
    // With nothing to add, the repeated test's outcome passes through whole, including a changed
    // key that can still be repaired.
    if (notes.isEmpty())
        return retest;
    const QString lines = notes.join(QLatin1Char('\n'));
    switch (retest.kind) {
    case TestOutcome::Kind::success:
        // A success carries no text, so it becomes an error here to get the notes shown.
        return TestOutcome::error(
            QStringLiteral("Connected with the new key, but another key still works for this host too:\n") + lines);
    case TestOutcome::Kind::error:
        // Trimming first avoids a blank line between the parts: "Timed out\n" and one note give
        // "Timed out", then the note on the next line.
        return TestOutcome::error(retest.text.trimmed() + QLatin1Char('\n') + lines);
    case TestOutcome::Kind::hostKeyChanged:
    case TestOutcome::Kind::none:
        break;
    }
    // The two remaining kinds have no text of their own, so the notes stand alone.
    return TestOutcome::error(lines);
}

} // namespace test_outcome
