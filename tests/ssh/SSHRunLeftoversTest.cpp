// What runs of a killed program left in the private folder goes at the next
// start, and nothing else: not what a program still running owns, not what
// only looks like ours, and nothing through a link.

#include "ssh/SSHRunLeftovers.h"
#include "ssh/SSHService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void makeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

void makeFolder(const QString& path, const QStringList& files)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0) << path.toStdString();
    for (const QString& file : files)
        makeFile(path + QLatin1Char('/') + file);
}

void makePasswordFolder(const QString& path)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path + QStringLiteral("/password")).constData(), 0600), 0);
}

// Last changed `seconds` ago (the link itself, not what it names).
void age(const QString& path, int seconds)
{
    struct timespec times[2] {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

// The id of a process that has ended.
qint64 endedProcess()
{
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    const qint64 pid = process.processId();
    process.waitForFinished(10000);
    return pid;
}

} // namespace

TEST(SSHRunLeftovers, OnlyFinishedRunsOfThisAccountGo)
{
    QTemporaryDir folder;
    QTemporaryDir outside;
    ASSERT_TRUE(folder.isValid() && outside.isValid());
    QProcess running;
    running.start(QStringLiteral("/bin/sleep"), { QStringLiteral("30") });
    ASSERT_TRUE(running.waitForStarted(10000));
    const QString live = QString::number(running.processId());
    const QString dead = QString::number(endedProcess());
    const QString own = QString::number(::getpid());
    const QString at = folder.path() + QLatin1Char('/');

    QStringList gone;
    QStringList kept;
    const auto name = [](const QString& prefix) { return prefix + uuid(); };
    // A killed program's log, key record and password folder.
    gone << name(QStringLiteral("tarnel-ssh-log-") + dead + QLatin1Char('-'));
    makeFile(at + gone.last());
    gone << name(QStringLiteral("tarnel-ssh-keys-") + dead + QLatin1Char('-'));
    makeFolder(at + gone.last(), { QStringLiteral("offered") });
    gone << name(QStringLiteral("tarnel-askpass-"));
    makePasswordFolder(at + gone.last());
    age(at + gone.last(), 120);
    // An earlier version's names, a day old.
    gone << name(QStringLiteral("tarnel-ssh-log-"));
    makeFile(at + gone.last());
    age(at + gone.last(), 2 * 86400);
    gone << name(QStringLiteral("tarnel-ssh-keys-"));
    makeFolder(at + gone.last(), { QStringLiteral("offered") });
    age(at + gone.last(), 2 * 86400);

    // Another program's, still running, and this one's own.
    for (const QString& owner : { live, own }) {
        kept << name(QStringLiteral("tarnel-ssh-log-") + owner + QLatin1Char('-'));
        makeFile(at + kept.last());
        kept << name(QStringLiteral("tarnel-ssh-keys-") + owner + QLatin1Char('-'));
        makeFolder(at + kept.last(), { QStringLiteral("offered") });
    }
    // A password folder whose FIFO its program still reads, and one just made.
    kept << name(QStringLiteral("tarnel-askpass-"));
    makePasswordFolder(at + kept.last());
    age(at + kept.last(), 120);
    const int reader = ::open(QFile::encodeName(at + kept.last() + QStringLiteral("/password")).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    kept << name(QStringLiteral("tarnel-askpass-"));
    makePasswordFolder(at + kept.last());
    // An earlier version's name changed lately.
    kept << name(QStringLiteral("tarnel-ssh-log-"));
    makeFile(at + kept.last());
    // Ours in name only: a link to a folder elsewhere, a folder for a file,
    // a file for a folder, a folder holding more, names of no owner or of
    // the wrong form.
    makeFile(outside.filePath(QStringLiteral("offered")));
    kept << name(QStringLiteral("tarnel-ssh-keys-") + dead + QLatin1Char('-'));
    ASSERT_TRUE(QFile::link(outside.path(), at + kept.last()));
    age(at + kept.last(), 2 * 86400);
    kept << name(QStringLiteral("tarnel-ssh-log-") + dead + QLatin1Char('-'));
    makeFolder(at + kept.last(), {});
    kept << name(QStringLiteral("tarnel-ssh-keys-") + dead + QLatin1Char('-'));
    makeFile(at + kept.last());
    kept << name(QStringLiteral("tarnel-ssh-keys-") + dead + QLatin1Char('-'));
    makeFolder(at + kept.last(), { QStringLiteral("offered"), QStringLiteral("notes") });
    kept << QStringLiteral("tarnel-ssh-log-0-") + uuid() << QStringLiteral("tarnel-ssh-log--1-") + uuid()
         << QStringLiteral("tarnel-ssh-log-") + dead + QLatin1Char('-') + uuid().toLower()
         << QStringLiteral("tarnel-askpass-") + dead + QLatin1Char('-') + uuid() << QStringLiteral("tarnel-ssh-log-") + dead
         << QStringLiteral("notes.txt");
    for (qsizetype i = kept.size() - 6; i < kept.size(); ++i) {
        makeFile(at + kept.at(i));
        age(at + kept.at(i), 2 * 86400);
    }
    makeFolder(at + QStringLiteral("tarnel-ssh"), {});
    kept << QStringLiteral("tarnel-ssh");

    // The next start: a runner made on the folder.
    { SSHService service(QStringLiteral("/usr/bin/ssh"), folder.path()); }
    QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    kept.sort();
    EXPECT_EQ(left, kept);
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("offered"))));
    EXPECT_TRUE(QFile::exists(at + kept.filter(QStringLiteral("-") + live + QStringLiteral("-")).first()));
    // Nothing more the second time.
    EXPECT_EQ(ssh_run_leftovers::removeFinished(folder.path()), 0);
    ::close(reader);
    running.kill();
    running.waitForFinished(10000);
}
