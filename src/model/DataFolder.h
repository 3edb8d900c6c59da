#pragma once

// The folder that holds the user's configuration files and history database:
// "Tarnel" in the XDG data folder. servers.json names commands that run on the
// user's servers with the user's keys, so no other local user may read the
// folder or put files into it: it is created 0700 whatever the umask, and so
// is every missing parent of it, as the XDG base-directory rules ask for
// $XDG_DATA_HOME.

#include <QString>

namespace DataFolder {

// $XDG_DATA_HOME (or ~/.local/share) + "/Tarnel"; creates nothing.
QString defaultPath();

// Creates `folder` and each missing parent with mode 0700, whatever the umask.
// An existing `folder` that is ours is tightened to 0700; existing parents are
// left as they are. A symbolic link as `folder` is followed (a user may keep
// the data on another disk) and its target tightened when it is ours. Returns
// whether `folder` is a directory afterwards.
bool ensure(const QString& folder);

} // namespace DataFolder
