#pragma once

// Rewrites one known_hosts file without one name (see KnownHostsLines.h).
// A file reached through a symbolic link is written at the link's target,
// never in place of the link: the new text goes to a private temporary file
// beside the target, takes the target's mode and then replaces the target
// in one rename, so a reader sees the old or the new file, never a part.
// Blocking file work: run it off the GUI thread.

#include "ssh/KnownHostsLines.h"

#include <QString>

namespace known_hosts {

struct FileEdit {
    int removedNames = 0;
    QList<PatternLine> patternLines;
    bool failed = false; // the file could not be read or written back
};

// addedLine: a line to write in the same rewrite, after the others (a
// missing file is then made, mode 0600, in its existing folder).
FileEdit removeNameFromFile(const QString& path, const QString& name, const QByteArray& addedLine = {});

} // namespace known_hosts
