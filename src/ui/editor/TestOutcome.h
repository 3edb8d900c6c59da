#pragma once

// The result of the editor's connection test, shown above its footer, and
// the rules that turn an SSH run's answer or failure into one.
//
// A changed host key is the SSH run's verdict (SSHError::hostKeyChange): the
// endpoint, the server or its jump host, whose key exchange offered a key
// that none of its pins is, and that key, which the repair pins in place of
// the old ones for that endpoint and nothing else.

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
// The endpoint whose changed host key ssh refused; nothing for any other
// failure, whatever its text says.
std::optional<HostKeyChange> refusedHostKey(const std::exception& error);

QString hostKeyTitle(HostKeyChange::Hop hop);
QString hostKeyExplanation();
// "Couldn't update ~/.ssh/known_hosts. Try running: ssh-keygen -R '<name>'"
QString knownHostsErrorText(const QString& name);
// Which line still pins the host through a pattern other hosts share, and the
// command that removes just that line.
QString knownHostsPatternText(const QString& file, int lineNumber, const QString& patterns);

} // namespace test_outcome
