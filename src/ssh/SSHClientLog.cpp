/*
 * Makes a log file under a fresh name, holds it open for the object's lifetime and reads its tail
 * back on request. Reading goes through the descriptor opened in the constructor, not through the
 * path. text() measures the file and picks the start, then leaves the reading to readAt().
 */
#include "ssh/SSHClientLog.h"

#include <QByteArray>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

SSHClientLog::SSHClientLog(const QString& temporaryFolder)
    : m_path(temporaryFolder + QStringLiteral("/tarnel-ssh-log-") + QString::number(::getpid()) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
    // The clients open it for appending; ours reads it back.
    m_descriptor = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot make the SSH client log");
}

SSHClientLog::~SSHClientLog()
{
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_descriptor);
}

QString SSHClientLog::text() const
{
    struct stat status {};
    if (::fstat(m_descriptor, &status) != 0 || status.st_size <= 0)
        return {};
    const off_t start = status.st_size > maxBytes ? status.st_size - maxBytes : 0;
    QByteArray bytes = readAt(m_descriptor, start, qsizetype(status.st_size - start));
    // A 70000-byte file is read from offset 4464 (70000 - 65536), probably mid-line, so the piece
    // up to the first line break goes. With no break, indexOf gives -1 and nothing is removed.
    if (start > 0)
        bytes.remove(0, bytes.indexOf('\n') + 1);
    return QString::fromUtf8(bytes);
}

QByteArray SSHClientLog::readAt(int descriptor, qint64 start, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(descriptor, bytes.data() + filled, size_t(bytes.size() - filled), start + filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    // Drops the uninitialized rest when the file ended or a read failed early.
    bytes.truncate(filled);
    return bytes;
}
