#pragma once

// The user's own KnownHostsCommand, as their ssh would run it for one
// endpoint. Our runs record the key offered in each key exchange through a
// KnownHostsCommand of their own (SSHHostKeyRecord), and an option on the
// command line replaces the one in the user's configuration: a user who pins
// keys with such a command would lose the pin, and with accept-new ssh would
// take and store whatever key it is shown. So the recorder chains the user's
// command: ssh splits the command into words and expands its "%" tokens in
// every word after the first, so the user's words follow our fixed script as
// arguments, get their tokens from ssh as in the user's own runs, and the
// script runs them with their output and exit status untouched.
//
// The words come from `ssh -G` for the same options and destination, which
// prints the option as the configuration holds it (tokens unexpanded). When
// the command cannot be known or carried over word for word, a run gets no
// recorder at all and the user's configuration applies unchanged.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace user_known_hosts_command {

// The command's words from an `ssh -G` dump: an empty list when there is
// none (unset or "none"); nothing when the dump does not say for certain
// (the option printed more than once) or ssh could not split the command.
std::optional<QStringList> fromConfigDump(const QByteArray& dump);

// The words as ssh itself splits a command (double and single quotes, a
// backslash before a quote, a backslash or a space outside quotes); nothing
// for an unterminated quote, which ssh refuses to run.
std::optional<QStringList> splitWords(const QString& command);

// The words written so that ssh splits them back to the same words after
// words of our own, with the first (the program, which ssh never expands)
// kept literal; nothing when that cannot be (ssh would put an environment
// variable's value in place of a "${" in it).
std::optional<QString> chainedWords(const QStringList& words);

// Whether the dump has the user's ssh refuse keys of hosts it does not know
// (StrictHostKeyChecking yes), which our runs would otherwise take.
bool refusesNewHosts(const QByteArray& dump);

// `ssh -G` prints far less; a larger dump is not taken.
constexpr qsizetype maxDumpBytes = 1024 * 1024;

} // namespace user_known_hosts_command
