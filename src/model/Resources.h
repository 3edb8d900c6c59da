#pragma once

// Where the files that ship beside the program live (the SSH askpass helper,
// the alert sound, the collector daemon's scripts). An installed program finds
// them in "<prefix>/share/tarnel" next to its "<prefix>/bin"; a program run
// from the build tree finds them in the source tree's resources folder; a
// program run from an AppImage finds them in "$APPDIR/usr/share/tarnel". The
// lookup follows the executable, never the working directory, so a moved or
// installed build keeps working. APPDIR counts only when the executable lies
// inside it: a Tarnel started by another AppImage program inherits that
// program's APPDIR.

#include <QString>

namespace resources {

// The resources folder for the program at executablePath, run with the
// environment's APPDIR value appDir (empty when unset).
QString folderFor(const QString& executablePath, const QString& appDir = {});

// The resources folder of this process.
QString folder();

// A file in the resources folder of this process ("ssh-askpass", "daemon/install.sh").
QString path(const QString& name);

} // namespace resources
