/*
 * Walks one folder, matches each entry's name against a fixed pattern and removes those whose run
 * counts as over. parse() yields a kind and perhaps a process id; removeFinished() tests that id
 * with isAlive(), or the age of a name without one, then unlinks a log itself and hands a folder
 * to removeFolder(). Work inside the folder goes through its open descriptor, so renaming the path
 * midway cannot redirect a removal. An entry that fails a test or a system call is skipped and the
 * walk goes on.
 */
#include "ssh/SSHRunLeftovers.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ssh_run_leftovers {

namespace {

enum class Kind { log, keys, askpass };

struct Leftover {
    Kind kind;
    // The program that made it; none for the names without one.
    std::optional<pid_t> owner;
};

std::optional<Leftover> parse(const QString& name)
{
    // At most seven digits without a leading zero: toInt() cannot overflow, and an id of 0 makes
    // the whole name fail to match.
    static const QRegularExpression pattern(QStringLiteral(
        "^tarnel-(ssh-log|ssh-keys|askpass)-(?:([1-9][0-9]{0,6})-)?[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    const QString kind = match.captured(1);
    Leftover leftover { kind == QLatin1String("ssh-log") ? Kind::log : kind == QLatin1String("ssh-keys") ? Kind::keys : Kind::askpass,
        std::nullopt };
    if (match.hasCaptured(2))
        leftover.owner = pid_t(match.captured(2).toInt());
    // A password folder never carries a process id.
    if (leftover.kind == Kind::askpass && leftover.owner)
        return std::nullopt;
    return leftover;
}

// Signal 0 delivers nothing and only tests that the id exists. A refusal such as EPERM still
// proves a process is there, so ESRCH alone means gone.
bool isAlive(pid_t pid)
{
    // Only ever a single, positive id: 0 and -1 would signal groups.
    return pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH;
}

bool isOlderThan(const struct stat& status, std::chrono::seconds age)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds, strictly greater: for an age of 60, a difference of 60 is still too young and
    // 61 passes. A change time in the future gives a negative difference and keeps the entry.
    return now.tv_sec - status.st_mtim.tv_sec > age.count();
}

struct Descriptor {
    int value = -1;
    explicit Descriptor(int descriptor) : value(descriptor) {}
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
    // A copy would close the same descriptor number twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Whether some process still reads the FIFO (its program holds it open).
bool hasReader(int folder, const char* name)
{
    const int descriptor = ::openat(folder, name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) {
        ::close(descriptor);
        return true;
    }
    // ENXIO is how a non-blocking open for writing reports a FIFO without a reader. Other errors
    // count as a reader, which keeps the folder.
    return errno != ENXIO;
}

// Removes the folder `name` of `parent` holding at most the one entry `inner`.
bool removeFolder(int parent, const char* name, const char* inner, bool innerIsFifo)
{
    const Descriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.value < 0)
        return false;
    struct stat status {};
    if (::fstatat(folder.value, inner, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (innerIsFifo && (!S_ISFIFO(status.st_mode) || hasReader(folder.value, inner)))
            return false;
        ::unlinkat(folder.value, inner, 0);
    }
    // Fails on a folder that is not empty, so an unexpected entry keeps it; a missing `inner` is
    // no obstacle.
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

} // namespace

int removeFinished(const QString& path)
{
    const Descriptor folder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.value < 0)
        return 0;
    // The listing has a descriptor of its own; ours stays for the removals.
    const int listed = ::dup(folder.value);
    if (listed < 0)
        return 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed), ::closedir);
    // On success closedir() also closes `listed`; on failure it is still ours to close.
    if (!listing) {
        ::close(listed);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::optional<Leftover> leftover = parse(QFile::decodeName(entry->d_name));
        if (!leftover || (leftover->owner && isAlive(*leftover->owner)))
            continue;
        struct stat status {};
        if (::fstatat(folder.value, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_uid != ::geteuid())
            continue;
        if (!leftover->owner && !isOlderThan(status, leftover->kind == Kind::askpass ? passwordFolderAge : unownedAge))
            continue;
        bool done = false;
        switch (leftover->kind) {
        case Kind::log:
            done = S_ISREG(status.st_mode) && ::unlinkat(folder.value, entry->d_name, 0) == 0;
            break;
        case Kind::keys:
            done = S_ISDIR(status.st_mode) && removeFolder(folder.value, entry->d_name, "offered", false);
            break;
        case Kind::askpass:
            done = S_ISDIR(status.st_mode) && removeFolder(folder.value, entry->d_name, "password", true);
            break;
        }
        removed += done ? 1 : 0;
    }
    return removed;
}

} // namespace ssh_run_leftovers
