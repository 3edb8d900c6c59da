#include "ssh/KnownHostsFile.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace known_hosts {

namespace {

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

struct Snapshot {
    QByteArray text;
    struct stat status {};
};

std::optional<Snapshot> readTarget(const QString& target)
{
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Snapshot snapshot;
    if (::fstat(file.handle(), &snapshot.status) != 0 || !S_ISREG(snapshot.status.st_mode))
        return std::nullopt;
    snapshot.text = file.readAll();
    return snapshot;
}

bool unchangedSince(const QString& target, const struct stat& before)
{
    struct stat now {};
    return ::stat(QFile::encodeName(target).constData(), &now) == 0 && now.st_ino == before.st_ino
        && now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec
        && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

// Writes `bytes` beside `target` and renames it over the target, provided
// the target still is what `before` describes.
enum class Replaced { yes, failed, changedMeanwhile };

Replaced replaceTarget(const QString& target, const struct stat& before, const QByteArray& bytes)
{
    const QString folder = QFileInfo(target).absolutePath();
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(target).fileName()
        + QStringLiteral(".XXXXXX"));
    // mkostemp creates the file 0600 with O_EXCL; the target's mode follows.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Replaced::failed;
    const bool written = ::fchmod(fd, before.st_mode & 07777) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporary.constData());
        return Replaced::failed;
    }
    if (!unchangedSince(target, before)) {
        ::unlink(temporary.constData());
        return Replaced::changedMeanwhile;
    }
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(temporary.constData());
        return Replaced::failed;
    }
    return Replaced::yes;
}

} // namespace

namespace {

// A new file holding only the line; false when it cannot be made (it exists
// by now, or its folder is missing).
bool createWithLine(const QString& path, const QByteArray& line)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, line + '\n') && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

} // namespace

FileEdit removeNameFromFile(const QString& path, const QString& name, const QByteArray& addedLine)
{
    FileEdit result;
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) {
        // No file, or a link to nothing: nothing pinned here.
        if (!addedLine.isEmpty() && !createWithLine(path, addedLine))
            result.failed = true;
        return result;
    }
    // The client may append a key between our read and the rename: then the
    // edit is made again on the new text.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<Snapshot> snapshot = readTarget(target);
        if (!snapshot)
            return FileEdit { 0, {}, true };
        LinesEdit edit = withoutName(snapshot->text, name);
        result.removedNames = edit.removedNames;
        result.patternLines = edit.patternLines;
        if (edit.removedNames == 0 && addedLine.isEmpty())
            return result;
        if (!addedLine.isEmpty()) {
            if (!edit.text.isEmpty() && !edit.text.endsWith('\n'))
                edit.text += '\n';
            edit.text += addedLine + '\n';
        }
        switch (replaceTarget(target, snapshot->status, edit.text)) {
        case Replaced::yes: return result;
        case Replaced::failed: return FileEdit { 0, {}, true };
        case Replaced::changedMeanwhile: break;
        }
    }
    return FileEdit { 0, {}, true };
}

} // namespace known_hosts
