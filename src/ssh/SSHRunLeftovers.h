#pragma once

// What SSH runs of a program that was killed left in the per-user private
// folder: the clients' logs, the host key records and the password folders
// are removed when their run ends, so a run cut short leaves them behind.
// The next start removes them, and only them.
//
// Several programs of this account may share the folder at once (one per
// data folder, the test programs, a program of an earlier version), so a
// name goes only when its owner is known to be gone:
// - "tarnel-ssh-log-<PID>-<UUID>" (a file) and "tarnel-ssh-keys-<PID>-<UUID>"
//   (a folder holding "offered") carry the process id of the program that
//   made them: they go once no process has that id. A process id used again
//   keeps them until a later start.
// - "tarnel-askpass-<UUID>" (a folder holding the FIFO "password"): its
//   program holds the FIFO open for the whole run, so nobody reading it
//   means its run is over; the folder must also be a minute old, which
//   covers the moment between the FIFO's making and its opening.
// - "tarnel-ssh-log-<UUID>" and "tarnel-ssh-keys-<UUID>", the names of
//   earlier versions: they go a day after their last change, longer than
//   any run lasts.
// Only the account's own files and folders of those names and kinds, and the
// one known name inside a folder, are removed; nothing is followed through
// a symbolic link, and a folder holding anything else stays.
#include <QString>

#include <chrono>

namespace ssh_run_leftovers {

// How many names were removed from `folder`.
int removeFinished(const QString& folder);

constexpr std::chrono::seconds passwordFolderAge { 60 };
constexpr std::chrono::seconds unownedAge { 24 * 3600 };

} // namespace ssh_run_leftovers
