/*
 * Creates private folders and files, and replaces whole files through a temporary sibling. A
 * SaveFile is used in the order open, write as often as needed, then commit, with one descriptor
 * and one temporary path shared between the steps. A system call that fails in any step goes
 * through fail, which keeps the error text and drops both, so later write and commit calls just
 * return false. The destructor runs the same discard, which finds nothing left to do after a
 * successful commit.
 */
#include "files/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace private_files {

namespace {

bool isDirectory(const QByteArray& path)
{
    // stat follows symbolic links, so a link that leads to a directory counts as one.
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool makeFolders(const QString& folder)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    QString prefix;
    // Builds the path one level at a time: "/a/b/c" tries "/a", then "/a/b", then "/a/b/c", so
    // each parent exists before its child.
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + part;
        const QByteArray path = QFile::encodeName(prefix);
        // mkdir also fails for a folder that exists already, which is the normal case for the
        // upper levels. Asking whether a directory is there, instead of checking errno, accepts
        // that whatever reason mkdir gave.
        if (::mkdir(path.constData(), 0700) != 0 && !isDirectory(path))
            return false;
    }
    // For "/" the loop has no parts to visit, so this check alone gives the answer.
    return isDirectory(QFile::encodeName(absolute));
}

bool makeFile(const QString& path)
{
    if (!makeFolders(QFileInfo(path).absolutePath()))
        return false;
    // O_EXCL makes the check for an existing entry and the creation one step, so nothing that is
    // there already is opened or truncated.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST;
}

SaveFile::SaveFile(QString path, ExistingMode existing)
    : m_path(std::move(path))
    , m_existing(existing)
{
    // Resolving the link here makes the temporary file land beside the real target and the rename
    // replace that target, not the link. A dangling link keeps its own path.
    const QFileInfo info(m_path);
    if (info.isSymLink() && info.exists())
        m_path = info.canonicalFilePath();
}

SaveFile::~SaveFile()
{
    discard();
}

bool SaveFile::fail(int code)
{
    // The code comes in as an argument because close and unlink in discard may change errno.
    m_error = QString::fromLocal8Bit(std::strerror(code));
    discard();
    return false;
}

void SaveFile::discard()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    // Both members are reset once released, so discard can run again, from fail and then from the
    // destructor, without closing or unlinking twice.
    m_descriptor = -1;
    if (!m_temporaryPath.isEmpty())
        ::unlink(QFile::encodeName(m_temporaryPath).constData());
    m_temporaryPath.clear();
}

bool SaveFile::open()
{
    const QFileInfo target(m_path);
    // The temporary file shares the target's folder because rename can't cross file systems. For
    // "/a/x.json" the pattern is "/a/.x.json.XXXXXX", and mkostemp needs the six trailing X
    // characters to fill in.
    QByteArray pattern = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    // mkostemp creates the file exclusively with mode 0600.
    m_descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_descriptor < 0)
        return fail(errno);
    // mkostemp has written the chosen name into pattern; from here on discard has a file to
    // remove.
    m_temporaryPath = QFile::decodeName(pattern);
    // A file the user chose to replace keeps its mode.
    struct stat existing {};
    if (m_existing == ExistingMode::keep && ::stat(QFile::encodeName(m_path).constData(), &existing) == 0 && S_ISREG(existing.st_mode)
        && ::fchmod(m_descriptor, existing.st_mode & 07777) != 0)
        return fail(errno);
    return true;
}

bool SaveFile::write(QByteArrayView bytes)
{
    if (m_descriptor < 0)
        return false;
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_descriptor, data, size_t(left));
        // A signal that arrives before any byte is written is no failure, so the same bytes are
        // tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(errno);
        // write may take fewer bytes than asked: with 10 left and 4 written, the next round sends
        // the remaining 6.
        data += written;
        left -= written;
    }
    return true;
}

bool SaveFile::commit()
{
    if (m_descriptor < 0)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    if (::fsync(m_descriptor) != 0)
        return fail(errno);
    const int closed = ::close(m_descriptor);
    // Cleared before the result is looked at, so that fail doesn't close the same descriptor a
    // second time.
    m_descriptor = -1;
    if (closed != 0)
        return fail(errno);
    if (::rename(QFile::encodeName(m_temporaryPath).constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(errno);
    // The temporary name is gone after the rename; forgetting it keeps the destructor from
    // unlinking that path.
    m_temporaryPath.clear();
    return true;
}

} // namespace private_files
