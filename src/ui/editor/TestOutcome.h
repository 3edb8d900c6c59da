#pragma once

// The result of the editor's connection test, shown above its footer, and
// the rules that turn an SSH run's answer or failure into one.
//
// A changed host key names the endpoint whose key changed: ssh writes
// "Host key for NAME has changed", and behind a jump host the jump host's own
// client writes to the same log of the run's own messages. The name is matched against the
// known_hosts names of the server and of its jump host, so the repair removes
// the entry of the endpoint that changed and nothing else.

#include <QString>

#include <exception>
#include <optional>

enum class HostKeyEndpoint { server, jumpHost, unknown };

struct TestOutcome {
    enum class Kind { error, none, success, hostKeyChanged };

    Kind kind = Kind::none;
    QString text;                       // error: shown as it is
    HostKeyEndpoint endpoint = HostKeyEndpoint::unknown; // hostKeyChanged
    QString changedName;                // hostKeyChanged: the name ssh gave, if any

    static TestOutcome none() { return {}; }
    static TestOutcome success() { return { Kind::success, {}, HostKeyEndpoint::unknown, {} }; }
    static TestOutcome error(const QString& text) { return { Kind::error, text, HostKeyEndpoint::unknown, {} }; }
    static TestOutcome hostKeyChanged(HostKeyEndpoint endpoint, const QString& name)
    {
        return { Kind::hostKeyChanged, {}, endpoint, name };
    }

    bool operator==(const TestOutcome&) const = default;
};

namespace test_outcome {

// "Couldn't connect. Check host, port, and credentials."
QString connectErrorText();
// "ok", with or without its line break, passes; anything else ("OK", extra
// words, nothing) is the connect error.
TestOutcome ofOutput(const QString& output);
// The clients' own messages of a run whose changed or unverifiable host key
// ssh refused; nothing for any other failure, whatever its text says.
std::optional<QString> refusedHostKeyLog(const std::exception& error);
// Which endpoint those messages name, given the known_hosts names of the
// server and of its jump host (absent when there is none or it could not be
// resolved).
HostKeyEndpoint endpointNamed(const QString& clientLog, const std::optional<QString>& serverName,
    const std::optional<QString>& jumpHostName);

QString hostKeyTitle(HostKeyEndpoint endpoint);
QString hostKeyExplanation();
// "Couldn't update ~/.ssh/known_hosts. Try running: ssh-keygen -R '<name>'"
QString knownHostsErrorText(const QString& name);
// Which line still pins the host through a pattern other hosts share, and the
// command that removes just that line.
QString knownHostsPatternText(const QString& file, int lineNumber, const QString& patterns);

} // namespace test_outcome
