#pragma once

// Whether this process runs from an AppImage, and which file that is. The
// AppImage runtime mounts the image at APPDIR, sets APPIMAGE to the image
// file, and starts our program from inside the mount. Both variables are
// inherited by every child, so a Tarnel started by some other AppImage
// program sees that program's values: they count only when our own
// executable lies inside APPDIR, otherwise an update would overwrite the
// other program's file.

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

struct AppImageRun {
    QString imagePath;  // the AppImage file, absolute
    QString mountPath;  // APPDIR, absolute
    // The folder holding the image can take a new file and a rename, so an
    // update can be installed in place.
    bool folderWritable = false;
};

using WritableFolderCheck = std::function<bool(const QString& folder)>;

// True when this user may create and rename files in folder.
bool isWritableFolder(const QString& folder);

// The AppImage that executablePath runs from under environment, or none.
std::optional<AppImageRun> detectAppImageRun(const QProcessEnvironment& environment, const QString& executablePath,
    const WritableFolderCheck& writable = isWritableFolder);

// This process's AppImage (its environment and /proc/self/exe), or none.
std::optional<AppImageRun> currentAppImageRun();
