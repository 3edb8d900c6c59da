#pragma once

// What the tests of the daemon's own files share: a daemon folder of their
// own (a temporary folder's "dalvern", which the test accounts can reach),
// programs run to their end, the database read with sqlite3, PATH folders
// with chosen tools (busybox's, or the system's without some), and the
// collector processes of a folder.

#include "model/Resources.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>

namespace daemon_test {

inline const QStringList daemonFileNames {
    QStringLiteral("collect.sh"), QStringLiteral("schema.sql"), QStringLiteral("retention.sh"),
    QStringLiteral("retention.sql"), QStringLiteral("install.sh"), QStringLiteral("uninstall.sh"),
};

inline void openUp(const QString& path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// Writes a program (a stand-in tool, a script) that every account may run.
inline void writeProgram(const QString& path, const QByteArray& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.close();
    openUp(path);
}

class DaemonFolder {
public:
    // With the six files when `withFiles`, else an empty folder (made on first use).
    explicit DaemonFolder(bool withFiles = true)
    {
        openUp(m_base.path());
        if (!withFiles)
            return;
        QDir().mkpath(dir());
        openUp(dir());
        for (const QString& name : daemonFileNames)
            QFile::copy(resources::path(QStringLiteral("daemon/") + name), file(name));
    }

    QString base() const { return m_base.path(); }
    QString dir() const { return m_base.filePath(QStringLiteral("dalvern")); }
    QString db() const { return file(QStringLiteral("stats.db")); }
    QString file(const QString& name) const { return dir() + QLatin1Char('/') + name; }

private:
    QTemporaryDir m_base;
};

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline ProgramRun runProgram(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(), const QByteArray& input = {},
    int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return { -1, {}, process.errorString() };
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return { -1, QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("timed out") };
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
}

// A shell command line, as this test program's user.
inline ProgramRun shell(const QString& command, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return runProgram(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command }, environment);
}

// One query, rows as sqlite3 prints them with "|" between columns.
inline QString sqlite(const QString& db, const QString& sql)
{
    return runProgram(QStringLiteral("sqlite3"), { QStringLiteral("-bail"), QStringLiteral("-cmd"),
                                                      QStringLiteral(".timeout 10000"), db, sql })
        .out.trimmed();
}

inline qint64 sqliteNumber(const QString& db, const QString& sql)
{
    return sqlite(db, sql).toLongLong();
}

// A PATH folder with links to every program of the system's folders except
// the excluded ones.
inline QString toolFolder(const QTemporaryDir& folder, const QStringList& excluded)
{
    for (const char* system : { "/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin" }) {
        QDirIterator entries(QLatin1String(system), QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            const QString path = entries.next();
            const QString name = entries.fileName();
            if (!excluded.contains(name) && !QFileInfo::exists(folder.filePath(name)))
                QFile::link(path, folder.filePath(name));
        }
    }
    openUp(folder.path());
    return folder.path();
}

// A PATH folder of busybox's applets, as a small server has them, plus
// sqlite3, nohup and su, which Debian's busybox lacks.
inline QString busyboxFolder(const QTemporaryDir& folder)
{
    const ProgramRun list = runProgram(QStringLiteral("busybox"), { QStringLiteral("--list") });
    for (const QString& applet : list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QFile::link(QStringLiteral("/usr/bin/busybox"), folder.filePath(applet));
    QFile::link(QStringLiteral("/usr/bin/sqlite3"), folder.filePath(QStringLiteral("sqlite3")));
    QFile::link(QStringLiteral("/usr/bin/nohup"), folder.filePath(QStringLiteral("nohup")));
    QFile::link(QStringLiteral("/usr/bin/su"), folder.filePath(QStringLiteral("su")));
    openUp(folder.path());
    return folder.path();
}

inline QProcessEnvironment environmentWith(const QString& path, const QList<std::pair<QString, QString>>& variables = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), path);
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    return environment;
}

inline QString commandLineOf(const QString& pid)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    bytes.replace('\0', ' ');
    return QString::fromUtf8(bytes).trimmed();
}

inline QString parentOf(const QString& pid)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? QString::fromLatin1(fields[1]) : QString();
}

// The collection loops of a folder: its "collect.sh run" processes that are
// not a subshell of another one.
inline QStringList collectorProcesses(const QString& dir)
{
    const QString loop = QStringLiteral("sh ") + dir + QStringLiteral("/collect.sh run");
    QStringList loops;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.toLongLong() > 0 && commandLineOf(pid) == loop && commandLineOf(parentOf(pid)) != loop)
            loops.append(pid);
    }
    return loops;
}

inline uint realUserOf(const QString& pid)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
    if (!file.open(QIODevice::ReadOnly))
        return uint(-1);
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').first().toUInt();
    return uint(-1);
}

// The processes that run the collector's or the retention pass's script of
// a folder (a loop, a pass, a subshell of one) under the account id given.
inline QStringList scriptRunsOf(const QString& dir, uint uid)
{
    QStringList runs;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.toLongLong() <= 0)
            continue;
        const QString command = commandLineOf(pid);
        const bool script = [&] {
            for (const char* shell : { "sh ", "/bin/sh " })
                for (const char* name : { "/collect.sh", "/retention.sh" })
                    if (command == QLatin1String(shell) + dir + QLatin1String(name)
                        || command.startsWith(QLatin1String(shell) + dir + QLatin1String(name) + QLatin1Char(' ')))
                        return true;
            return false;
        }();
        if (script && realUserOf(pid) == uid)
            runs.append(pid + QLatin1Char(' ') + command);
    }
    return runs;
}

inline uint accountId(const char* account)
{
    const struct passwd* entry = ::getpwnam(account);
    return entry ? entry->pw_uid : uint(-1);
}

// A text file's content; empty when it cannot be read.
inline QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Waits up to the seconds given for the condition, looking every 100 ms.
template <typename Condition>
bool waitFor(Condition condition, int seconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > seconds * 1000)
            return false;
        QThread::msleep(100);
    }
    return true;
}

} // namespace daemon_test
