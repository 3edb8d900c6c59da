#pragma once

#include <QString>

#include <optional>

// The per-user temporary folder that holds SSH control sockets and password
// pipes: $XDG_RUNTIME_DIR when it is private to us, otherwise "tarnel-<uid>"
// under the system temporary folder, otherwise (another account may take that
// name first in a shared /tmp) "tarnel" under the user's cache folder. Nothing
// is handed out unless it is a real folder (not a symlink) owned by the current
// user with no access for others, so no other user can plant a socket or read
// a pipe there.
namespace PrivateTemporaryFolder {

struct Choice {
    std::optional<QString> folder;
    // When there is no folder: each place tried and why it cannot be used.
    QString problem;
};

// The folder, made when missing, or why there is none.
Choice choose();

// The folder, made when missing; nothing when no folder can be made safe.
std::optional<QString> path();

// Makes `folder` (one level, mode 0700) when missing and checks it as above.
bool ensurePrivateFolder(const QString& folder);

} // namespace PrivateTemporaryFolder
