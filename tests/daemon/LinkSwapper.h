#pragma once

// What a login account can do to root's walk of a tree in its own folder:
// the moment root opens a subfolder (inotify tells the folder's owner), the
// account swaps that name for a symbolic link, atomically
// (renameat2 RENAME_EXCHANGE). A walk that goes on by path (busybox rm)
// then removes through the link; one that holds what it opened does not.
// In a folder the account can write, it can as well swap a folder that root
// has just made for one of its own.

#include "DaemonFolder.h"

#include <QString>
#include <QStringList>

#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace daemon_test {

class LinkSwapper {
public:
    // In `folder`, as `account`: once `name` is opened as a folder (or
    // made, for `IN_CREATE`), it changes places with `link` (a symbolic
    // link, or a folder, already in the folder).
    LinkSwapper(const QString& folder, const char* account, const QString& name, const QString& link, uint32_t event = IN_OPEN)
    {
        const QByteArray folderPath = folder.toLocal8Bit();
        const QByteArray namePath = name.toLocal8Bit();
        const QByteArray linkPath = link.toLocal8Bit();
        const struct passwd* entry = ::getpwnam(account);
        int ready[2];
        if (!entry || ::pipe2(ready, O_CLOEXEC) != 0)
            return;
        const uid_t uid = entry->pw_uid;
        const gid_t gid = entry->pw_gid;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here on: the test program has threads.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::chdir(folderPath.constData()) != 0)
                ::_exit(1);
            const int watch = ::inotify_init1(0);
            if (watch < 0 || ::inotify_add_watch(watch, ".", event) < 0)
                ::_exit(1);
            (void)!::write(ready[1], "r", 1);
            alignas(struct inotify_event) char events[4096];
            for (;;) {
                const ssize_t size = ::read(watch, events, sizeof events);
                for (const char* at = events; size > 0 && at < events + size;) {
                    const auto* event = reinterpret_cast<const struct inotify_event*>(at);
                    if ((event->mask & IN_ISDIR) && event->len > 0 && std::strcmp(event->name, namePath.constData()) == 0) {
                        ::syscall(SYS_renameat2, AT_FDCWD, namePath.constData(), AT_FDCWD, linkPath.constData(), RENAME_EXCHANGE);
                        for (;;)
                            ::pause();
                    }
                    at += sizeof(struct inotify_event) + event->len;
                }
            }
        }
        ::close(ready[1]);
        char answer = 0;
        m_ready = m_pid > 0 && ::read(ready[0], &answer, 1) == 1;
        ::close(ready[0]);
    }

    ~LinkSwapper()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

    LinkSwapper(const LinkSwapper&) = delete;
    LinkSwapper& operator=(const LinkSwapper&) = delete;

    // Watching: the account could enter the folder and listen.
    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

// A folder of the account's at `path` (made by root, where the account may
// not make it), holding what the account put there: the folder "held" with
// the names given, and ".swap", a link to `target`.
inline bool accountsFolderWithALink(const QString& path, const char* account, const QStringList& names, const QString& target)
{
    if (shell(QStringLiteral("mkdir '%1' && chown %2 '%1'").arg(path, QLatin1String(account))).exitCode != 0)
        return false;
    return runProgram(QStringLiteral("runuser"),
               { QStringLiteral("-u"), QLatin1String(account), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("mkdir \"$1/held\" && for n in $3; do : > \"$1/held/$n\"; done && ln -s \"$2\" \"$1/.swap\""),
                   QStringLiteral("sh"), path, target, names.join(QLatin1Char(' ')) })
               .exitCode
        == 0;
}

} // namespace daemon_test
