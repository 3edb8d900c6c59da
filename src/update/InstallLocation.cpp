/*
 * Judges from paths alone, without reading the AppImage, whether it lies somewhere that merits the
 * offer to move. The public functions reduce to isInside(), which compares cleaned path text and
 * tries a folder both as written and with its symbolic links resolved. transientFolders() builds
 * the list that offersMove() later takes.
 */
#include "update/InstallLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool isBelow(const QString& cleanPath, const QString& cleanFolder)
{
    if (cleanFolder.isEmpty())
        return false;
    // The closing slash keeps siblings out: "/home/u/Downloads2/x" does not start with
    // "/home/u/Downloads/".
    const QString prefix = cleanFolder.endsWith(QLatin1Char('/')) ? cleanFolder : cleanFolder + QLatin1Char('/');
    return cleanPath.startsWith(prefix);
}

// The folder as written, or as it resolves when it is reached through a
// symbolic link (the AppImage runtime names the image by its real path).
bool isInside(const QString& path, const QString& folder)
{
    const QString cleanPath = QDir::cleanPath(path);
    // canonicalFilePath() is empty for a folder that does not exist, so only the written form
    // counts then.
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    return isBelow(cleanPath, QDir::cleanPath(folder)) || (!resolved.isEmpty() && isBelow(cleanPath, resolved));
}

} // namespace

namespace install_location {

QString applicationsFolder(const QString& homePath)
{
    return QDir::cleanPath(homePath + QStringLiteral("/Applications"));
}

bool isInApplicationsFolder(const QString& path, const QString& homePath)
{
    return QDir::isAbsolutePath(path) && isInside(path, applicationsFolder(homePath));
}

QStringList transientFolders(const QString& homePath, const QString& downloadFolder, const QString& temporaryFolder)
{
    QStringList folders;
    const QString download = QDir::cleanPath(downloadFolder);
    // With the home folder as download folder, everything below home would count as transient.
    if (!download.isEmpty() && download != QDir::cleanPath(homePath) && download != QLatin1String("/"))
        folders.append(download);
    // tempPath() is often "/tmp" itself, hence the check for duplicates.
    for (const QString& folder : { temporaryFolder, QStringLiteral("/tmp"), QStringLiteral("/var/tmp") }) {
        const QString clean = QDir::cleanPath(folder);
        if (!clean.isEmpty() && clean != QLatin1String("/") && !folders.contains(clean))
            folders.append(clean);
    }
    return folders;
}

QStringList currentTransientFolders()
{
    return transientFolders(QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
        QDir::tempPath());
}

bool offersMove(const QString& imagePath, const QString& homePath, const QStringList& transient)
{
    // ~/Applications wins even when it lies below a transient folder.
    if (!QDir::isAbsolutePath(imagePath) || isInApplicationsFolder(imagePath, homePath))
        return false;
    for (const QString& folder : transient) {
        if (isInside(imagePath, folder))
            return true;
    }
    return false;
}

} // namespace install_location
