#pragma once

// The result of the editor's connection test, shown above its footer, and
// the rules that turn an SSH run's answer or failure into one.
//
// A changed host key is the SSH run's verdict (SSHError::hostKeyChange): the
// endpoint, the server or its jump host, whose key exchange offered a key
// that none of its pins is, and that key, which the repair pins in place of
// the old ones for that endpoint and nothing else. A key that the user's
// files mark as revoked is an error that says so: there is nothing to trust.
// So is a key without a certificate for a host that an authority vouches for.

#include "ssh/HostKeyChange.h"

#include <QString>

#include <exception>
#include <optional>

struct TestOutcome {
    enum class Kind { error, none, success, hostKeyChanged };

    Kind kind = Kind::none;
    QString text;         // error: shown as it is
    HostKeyChange change; // hostKeyChanged

    static TestOutcome none() { return {}; }
    static TestOutcome success() { return { Kind::success, {}, {} }; }
    static TestOutcome error(const QString& text) { return { Kind::error, text, {} }; }
    static TestOutcome hostKeyChanged(const HostKeyChange& change) { return { Kind::hostKeyChanged, {}, change }; }

    bool operator==(const TestOutcome&) const = default;
};

namespace test_outcome {

// "Couldn't connect. Check host, port, and credentials."
QString connectErrorText();
// "ok", with or without its line break, passes; anything else ("OK", extra
// words, nothing) is the connect error.
TestOutcome ofOutput(const QString& output);
// The endpoint whose changed or revoked host key ssh refused; nothing for
// any other failure, whatever its text says.
std::optional<HostKeyChange> refusedHostKey(const std::exception& error);
// The repair row for a changed key; the revoked-key error for a revoked one.
TestOutcome ofRefusedHostKey(const HostKeyChange& change);

QString hostKeyTitle(HostKeyChange::Hop hop);
QString hostKeyExplanation();
// "Couldn't update ~/.ssh/known_hosts. Try running: ssh-keygen -R '<name>'"
QString knownHostsErrorText(const QString& name);
// Which line still pins the host through a pattern other hosts share, and the
// command that removes just that line.
QString knownHostsPatternText(const QString& file, int lineNumber, const QString& patterns);
// "This server's SSH host key is revoked: …": what it means and that nothing
// was trusted.
QString revokedKeyText(HostKeyChange::Hop hop);
// "This server offered an SSH host key without a certificate …": an
// authority vouches for the host, the key has none of its certificates, and
// no trust is offered.
QString uncertifiedKeyText(HostKeyChange::Hop hop);
// A line that still trusts another key for the host after "Trust new key",
// in a user file or a system-wide one, with the command that removes it.
QString otherPinText(const QString& file, int lineNumber, bool systemWide);
// The outcome after "Trust new key": the repeated test's, with the lines
// that still trust another key (notes) said whatever that test found.
TestOutcome afterTrust(const TestOutcome& retest, const QStringList& notes);

} // namespace test_outcome
