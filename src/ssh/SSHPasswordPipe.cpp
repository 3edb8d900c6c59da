/*
 * Checks a password, then makes a folder, a FIFO inside it and a descriptor on it, and writes the
 * password line into the pipe before a reader is needed. A step that fails in the constructor
 * undoes the earlier ones itself, because the destructor does not run for an object whose
 * constructor throws.
 */
#include "ssh/SSHPasswordPipe.h"

#include "ssh/SSHError.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

bool isLineBreakOrNul(char32_t c)
{
    // The range covers line feed, vertical tab, form feed and carriage return; the others are NUL,
    // next line and the Unicode line and paragraph separators.
    return c == 0 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

[[noreturn]] void throwErrno(int number, const char* what)
{
    throw std::system_error(number != 0 ? number : EIO, std::generic_category(), what);
}

} // namespace

bool SSHPasswordPipe::isAcceptedPassword(const QString& password)
{
    for (char32_t c : password.toUcs4()) {
        if (isLineBreakOrNul(c))
            return false;
    }
    // Counted in UTF-8 bytes, not characters: 600 times "é" makes 1200 bytes and is refused.
    return password.toUtf8().size() <= maximumPasswordBytes;
}

SSHPasswordPipe::SSHPasswordPipe(const QString& password, const QString& temporaryFolder)
{
    if (!isAcceptedPassword(password))
        throw SSHError::invalidPassword();
    const QByteArray line = password.toUtf8() + '\n';

    m_directory = temporaryFolder + QStringLiteral("/tarnel-askpass-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_path = m_directory + QStringLiteral("/password");
    if (::mkdir(QFile::encodeName(m_directory).constData(), 0700) != 0)
        throwErrno(errno, "Cannot make the SSH password folder");

    const QByteArray fifo = QFile::encodeName(m_path);
    if (::mkfifo(fifo.constData(), 0600) != 0) {
        // Saved first, since the calls in removeDirectory() may overwrite errno.
        const int number = errno;
        removeDirectory();
        throwErrno(number, "Cannot make the SSH password pipe");
    }
    // Read-write so that the open does not wait for a reader and the bytes stay
    // buffered until the askpass program reads them.
    m_descriptor = ::open(fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_descriptor < 0) {
        const int number = errno;
        removeDirectory();
        throwErrno(number, "Cannot open the SSH password pipe");
    }
    const ssize_t written = ::write(m_descriptor, line.constData(), size_t(line.size()));
    if (written != line.size()) {
        // A short write sets no errno, so EIO is reported for it.
        const int number = written < 0 ? errno : EIO;
        ::close(m_descriptor);
        m_descriptor = -1;
        removeDirectory();
        throwErrno(number, "Cannot write the SSH password pipe");
    }
}

SSHPasswordPipe::~SSHPasswordPipe()
{
    // The name goes first, so nobody can newly open the pipe; bytes still unread vanish once its
    // last open descriptor is closed.
    removeDirectory();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void SSHPasswordPipe::removeDirectory() const
{
    ::unlink(QFile::encodeName(m_path).constData());
    ::rmdir(QFile::encodeName(m_directory).constData());
}
