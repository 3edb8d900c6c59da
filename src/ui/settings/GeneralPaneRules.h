#pragma once

// The rules and texts of the General pane: reading the default poll interval
// the user typed, and the ssh-agent help with its two snippets.

#include <QLocale>
#include <QString>

#include <optional>

// The typed interval in the user's locale (its decimal separator and digit
// grouping): a number below one second becomes one second; text that is not
// a finite number gives nothing, and the setting stays as it was.
std::optional<double> parsePollingInterval(const QString& text, const QLocale& locale);
// The stored interval as the field shows it, in the same locale.
QString formatPollingInterval(double seconds, const QLocale& locale);

namespace sshAgentHelp {

inline const QString addKeyInstruction = QStringLiteral("Add your key to ssh-agent (once per key):");
inline const QString addKeySnippet = QStringLiteral("ssh-add ~/.ssh/id_ed25519");
inline const QString configInstruction = QStringLiteral("Persist across reboots — add to ~/.ssh/config:");
inline const QString configSnippet = QStringLiteral("Host *\n  AddKeysToAgent yes");
// What a screen reader calls each snippet's copy button.
inline const QString addKeyCopyName = QStringLiteral("Copy the ssh-add command");
inline const QString configCopyName = QStringLiteral("Copy the SSH config lines");
inline const QString footer = QStringLiteral(
    "Tarnel uses ssh-agent to unlock passphrase-protected SSH keys. Add each key to your agent once per session, "
    "or let ssh add it on first use.");

} // namespace sshAgentHelp
