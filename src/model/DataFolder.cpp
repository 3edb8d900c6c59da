#include "model/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DataFolder {

namespace {

// Sets 0700 on a directory that belongs to us; anything else stays as it is.
// Works on an open descriptor, so what is checked is what gets changed.
void restrictToOwner(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0700)
        ::fchmod(fd, 0700);
    ::close(fd);
}

bool isDirectory(const QByteArray& path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tarnel");
}

bool ensure(const QString& folder)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        prefix += QLatin1Char('/') + parts[i];
        const QByteArray path = QFile::encodeName(prefix);
        const bool isFolderItself = i == parts.size() - 1;
        if (::mkdir(path.constData(), 0700) == 0) {
            // The umask may have taken the owner's own bits as well.
            restrictToOwner(path);
        } else if (!isDirectory(path)) {
            return false;
        } else if (isFolderItself) {
            restrictToOwner(path);
        }
    }
    return isDirectory(QFile::encodeName(absolute));
}

} // namespace DataFolder
