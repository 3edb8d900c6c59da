/*
 * Writes a new file beside its target, hashing the bytes as they arrive, and renames it over the
 * target once size and SHA-256 match. The order is construct, write() as often as needed, then
 * commit() once; the open descriptor marks the object as still writable. Without a commit, the
 * destructor removes the temporary file. removeStale() finds leftovers of earlier runs by the same
 * name pattern the constructor uses.
 */
#include "update/StagedReplacement.h"

#include "update/UpdateError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The rename is durable only once the folder itself is synced. Errors are ignored because the new
// file is already in place by then.
void syncFolder(const QString& folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

// For "Tarnel.AppImage" this gives ".Tarnel.AppImage.new-", to which mkostemp adds six characters.
// The constructor and removeStale() must agree on it, or leftovers would no longer be found.
QString temporaryPrefix(const QFileInfo& target)
{
    return QStringLiteral(".") + target.fileName() + QStringLiteral(".new-");
}

constexpr int temporarySuffixLength = 6; // mkostemp's XXXXXX

} // namespace

// Call this before creating a replacement for the same target: the temporary file of a download in
// progress matches as well and would be removed.
int StagedReplacement::removeStale(const QString& targetPath)
{
    const QFileInfo target(targetPath);
    const QString prefix = temporaryPrefix(target);
    const QDir folder = target.absoluteDir();
    int removed = 0;
    // The names start with a dot, so without QDir::Hidden none would be listed.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // The exact length spares similar names: ".Tarnel.AppImage.new-backup12" has eight
        // characters after the prefix, not six, and stays.
        if (!name.startsWith(prefix) || name.size() != prefix.size() + temporarySuffixLength)
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

StagedReplacement::StagedReplacement(QString targetPath)
    : m_targetPath(std::move(targetPath))
{
    // The temporary file has to share the target's folder, because rename() cannot cross file
    // systems.
    const QFileInfo target(m_targetPath);
    QByteArray pattern = QFile::encodeName(target.absolutePath() + QLatin1Char('/') + temporaryPrefix(target)
        + QString(temporarySuffixLength, QLatin1Char('X')));
    // mkostemp creates the file exclusively with mode 0600.
    m_descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_descriptor < 0)
        throw UpdateError(QStringLiteral("Couldn't create the update file in %1: %2")
                              .arg(target.absolutePath(), systemError(errno)));
    // mkostemp has replaced the X characters in pattern, which now holds the real name.
    m_temporaryPath = QFile::decodeName(pattern);
}

StagedReplacement::~StagedReplacement()
{
    if (!m_committed)
        discard();
}

void StagedReplacement::discard()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    // Once only: the name may belong to someone else's file afterwards.
    if (!m_temporaryPath.isEmpty() && !m_committed)
        ::unlink(QFile::encodeName(m_temporaryPath).constData());
    m_temporaryPath.clear();
}

void StagedReplacement::write(QByteArrayView bytes)
{
    if (m_descriptor < 0)
        throw UpdateError(QStringLiteral("The update file is closed."));
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    // write() may take fewer bytes than asked: if 4096 of 10000 go out, the next round continues
    // with the remaining 5904.
    while (left > 0) {
        const ssize_t written = ::write(m_descriptor, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw UpdateError(QStringLiteral("Couldn't write the update file: %1").arg(systemError(errno)));
        }
        data += written;
        left -= written;
    }
    // Hashing here, in the order of writing, lets commit() compare without reading the file back.
    m_hash.addData(bytes);
    m_size += bytes.size();
}

void StagedReplacement::commit(qint64 expectedSize, const QByteArray& expectedSha256)
{
    if (m_descriptor < 0 || m_committed)
        throw UpdateError(QStringLiteral("The update file is closed."));
    if (m_size != expectedSize)
        throw UpdateError(QStringLiteral("The download has %1 bytes instead of the signed %2.").arg(m_size).arg(expectedSize));
    // The expected hash is the 32 raw bytes, not hexadecimal text.
    if (m_hash.result() != expectedSha256)
        throw UpdateError(QStringLiteral("The download's SHA-256 does not match the signed one."));

    // Verified: only now may the file become executable and take the name.
    if (::fchmod(m_descriptor, 0755) != 0 || ::fsync(m_descriptor) != 0)
        throw UpdateError(QStringLiteral("Couldn't finish the update file: %1").arg(systemError(errno)));
    const int closed = ::close(m_descriptor);
    // Cleared before the result is checked, so that discard() never closes the same descriptor
    // number twice, even after a failed close().
    m_descriptor = -1;
    if (closed != 0)
        throw UpdateError(QStringLiteral("Couldn't finish the update file: %1").arg(systemError(errno)));
    if (::rename(QFile::encodeName(m_temporaryPath).constData(), QFile::encodeName(m_targetPath).constData()) != 0)
        throw UpdateError(QStringLiteral("Couldn't put the update in place of %1: %2").arg(m_targetPath, systemError(errno)));
    // Set only after the rename; until then a throw leaves the destructor to delete the temporary
    // file.
    m_committed = true;
    syncFolder(QFileInfo(m_targetPath).absolutePath());
}
