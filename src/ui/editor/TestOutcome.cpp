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
    if (output.trimmed() == QLatin1String("ok"))
        return TestOutcome::success();
    return TestOutcome::error(connectErrorText());
}

std::optional<HostKeyChange> refusedHostKey(const std::exception& error)
{
    const auto* ssh = dynamic_cast<const SSHError*>(&error);
    if (!ssh)
        return std::nullopt;
    return ssh->hostKeyChange();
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
    return QStringLiteral("Line %1 of %2 pins this host through the pattern \"%3\", which other hosts share, so it was "
                          "left as it is. To remove that line: %4")
        .arg(QString::number(lineNumber), file, patterns, known_hosts::lineRemovalCommand(file, lineNumber));
}

} // namespace test_outcome
