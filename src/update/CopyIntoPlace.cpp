/*
 * Copies through a temporary file beside the destination and swaps it in with a rename. The mode,
 * sync and close come before the rename, so the destination's name never points at a half-written
 * copy. Descriptor closes what is still open on an early return, and abandon covers the failures
 * once the temporary file exists.
 */
#include "update/CopyIntoPlace.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

class Descriptor {
public:
    explicit Descriptor(int value)
        : m_value(value) {}
    ~Descriptor()
    {
        if (m_value >= 0)
            ::close(m_value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_value; }
    // Gives up ownership, so the destructor won't close the descriptor again.
    int release() { return std::exchange(m_value, -1); }

private:
    int m_value;
};

bool fail(QString* error, const QString& what)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool copyBytes(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than asked: after 40000 of 65536, the next pass offers the
        // remaining 25536.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
    }
}

} // namespace

bool copyIntoPlace(const QString& source, const QString& destination, QString* error)
{
    Descriptor input(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0)
        return fail(error, QStringLiteral("Couldn't open %1").arg(source));

    const QFileInfo target(destination);
    // rename needs both names on one file system, hence the same folder. mkostemp writes the
    // chosen name over the Xs, so pattern names the real file afterwards.
    QByteArray pattern = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".new-XXXXXX"));
    Descriptor output(::mkostemp(pattern.data(), O_CLOEXEC));
    if (output.get() < 0)
        return fail(error, QStringLiteral("Couldn't create a file in %1").arg(target.absolutePath()));

    // Every failure from here on removes the temporary file again.
    const auto abandon = [&](const QString& what) {
        // The message is built first because unlink can change errno.
        fail(error, what);
        ::unlink(pattern.constData());
        return false;
    };
    if (!copyBytes(input.get(), output.get()))
        return abandon(QStringLiteral("Couldn't copy %1").arg(source));
    // mkostemp gives access to the owner alone, so the mode is widened; close is checked because
    // it can report a late write error.
    if (::fchmod(output.get(), 0755) != 0 || ::fsync(output.get()) != 0 || ::close(output.release()) != 0)
        return abandon(QStringLiteral("Couldn't write the copy in %1").arg(target.absolutePath()));
    if (::rename(pattern.constData(), QFile::encodeName(destination).constData()) != 0)
        return abandon(QStringLiteral("Couldn't put the copy at %1").arg(destination));
    // Syncing the folder helps the new name survive a crash; a failure here doesn't change the
    // result, as the copy is already in place.
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
