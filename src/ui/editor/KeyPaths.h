#pragma once

// The private keys the editor offers: files in the user's SSH folder that have
// a ".pub" partner, and how a key path is shown (the home folder as "~").
// Only names are listed; no key is read.

#include <QList>
#include <QString>
#include <QStringList>

struct KeyMenuItem {
    QString text; // shown
    QString path; // stored, always the full text

    bool operator==(const KeyMenuItem&) const = default;
};

namespace key_paths {

// Absolute paths of the names in `sshFolder` that have a "<name>.pub" beside
// them, are not hidden and are not config, known_hosts or authorized_keys;
// sorted by character codes. Empty when the folder cannot be listed.
QStringList privateKeyPaths(const QString& sshFolder);

// "~" plus the rest when the path lies inside `home` (at a folder boundary:
// home "/home/al" does not shorten "/home/alice/key"); else the path as it is.
QString abbreviated(const QString& path, const QString& home);

// One item per listed key, then one for `current` when it is not empty and
// not listed (compared as text: "~/.ssh/id_rsa" is never a listed path).
QList<KeyMenuItem> menuItems(const QStringList& keys, const QString& current, const QString& home);

} // namespace key_paths
