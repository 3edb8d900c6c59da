/*
 * Believes the environment's variables only once the file system bears them out: the executable
 * must resolve to a path inside the mount, and the image must be a regular file. A failed check
 * gives no result, while an unwritable folder is just noted in it.
 */
#include "update/AppImageRun.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isInsideFolder(const QString& path, const QString& folder)
{
    // The added slash keeps /tmp/app2/run from counting as inside /tmp/app.
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool isWritableFolder(const QString& folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

std::optional<AppImageRun> detectAppImageRun(const QProcessEnvironment& environment, const QString& executablePath,
    const WritableFolderCheck& writable)
{
    const QString image = environment.value(QStringLiteral("APPIMAGE"));
    const QString mount = environment.value(QStringLiteral("APPDIR"));
    if (image.isEmpty() || mount.isEmpty() || !QDir::isAbsolutePath(image) || !QDir::isAbsolutePath(mount))
        return std::nullopt;

    // Links are resolved on both sides before comparing, as /proc/self/exe is itself a link; a
    // path that doesn't exist comes back empty.
    const QString mountFolder = QFileInfo(mount).canonicalFilePath();
    const QString executable = QFileInfo(executablePath).canonicalFilePath();
    if (mountFolder.isEmpty() || executable.isEmpty() || !QFileInfo(mountFolder).isDir()
        || !isInsideFolder(executable, mountFolder))
        return std::nullopt;

    // The image itself, not a link to it: an update replaces exactly this file.
    struct stat status {};
    if (::lstat(QFile::encodeName(image).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;

    AppImageRun run;
    run.imagePath = QDir::cleanPath(image);
    run.mountPath = mountFolder;
    run.folderWritable = writable(QFileInfo(run.imagePath).absolutePath());
    return run;
}

std::optional<AppImageRun> currentAppImageRun()
{
    return detectAppImageRun(QProcessEnvironment::systemEnvironment(), QStringLiteral("/proc/self/exe"));
}
