#pragma once

// Where an AppImage lies, as far as the move into ~/Applications cares. Only
// a place the user did not choose is worth a question: the download folder
// or a temporary one. An AppImage anywhere else was put there on purpose and
// is left alone.

#include <QString>
#include <QStringList>

namespace install_location {

// homePath + "/Applications"
QString applicationsFolder(const QString& homePath);

// True when the standardised path lies inside ~/Applications (at any depth),
// named as written or as it resolves; the folder itself is not inside it.
bool isInApplicationsFolder(const QString& path, const QString& homePath);

// The download folder and the temporary ones (QDir::tempPath(), /tmp,
// /var/tmp) of this user, with the download folder left out when it is the
// home folder itself or the root.
QStringList transientFolders(const QString& homePath, const QString& downloadFolder, const QString& temporaryFolder);
QStringList currentTransientFolders();

// True when the image at path should be offered the move: inside one of the
// transient folders and not inside ~/Applications.
bool offersMove(const QString& imagePath, const QString& homePath, const QStringList& transientFolders);

} // namespace install_location
