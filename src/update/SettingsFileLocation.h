#pragma once

// Where the program's settings file lives (every QSettings of the program
// shares it): in a folder named for the program, "<config>/Tarnel/Tarnel.conf".
// Earlier versions named no organisation, so Qt kept the file in
// "<config>/Unknown Organization/Tarnel.conf"; that file is taken over once,
// when only it exists, so the user's choices carry over.
//
//   QCoreApplication::setApplicationName("Tarnel");
//   settings_file::useProgramFolder(); // before the first QSettings

#include <QString>

namespace settings_file {

// Names the settings folder after the application and takes over the earlier
// file.
void useProgramFolder();

// The takeover: when `current` does not exist and `earlier` does, `earlier`'s
// bytes become `current` (0600, its missing folders 0700), then `earlier` and
// its folder, once empty, are removed. Whether the takeover happened.
bool adoptEarlierFile(const QString& earlier, const QString& current);

} // namespace settings_file
