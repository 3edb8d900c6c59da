// Quitting on SIGTERM ends every SSH run in flight: a program with runs
// stalled on a silent server (shared and one-off, key and password, direct and
// behind a jump host) and a password login whose askpass program never
// answers leaves no process of its runs and no password folder behind. A
// program killed outright leaves its run files, which the next start removes.

#include "SilentSshServer.h"
#include "ssh/SSHService.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    QByteArray name;
    QByteArray state;
    QByteArray startTime; // tells a reused process id apart
};

std::optional<ProcessEntry> readProcess(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // After "pid (name) ": state, ppid, and the start time as field 22.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    return ProcessEntry { pid, pid_t(fields[1].toInt()), text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1), fields[0], fields[19] };
}

QList<ProcessEntry> descendantsOf(pid_t ancestor)
{
    QHash<pid_t, ProcessEntry> all;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        if (isNumber) {
            if (const auto process = readProcess(pid))
                all.insert(pid, *process);
        }
    }
    QList<ProcessEntry> descendants;
    QList<pid_t> generation { ancestor };
    while (!generation.isEmpty()) {
        QList<pid_t> next;
        for (const ProcessEntry& process : std::as_const(all)) {
            if (generation.contains(process.parent) && process.state != "Z") {
                next.append(process.pid);
                descendants.append(process);
            }
        }
        generation = next;
    }
    return descendants;
}

// Gone, a zombie, or another process under the same id. Processes that were
// not the program's own children exit a moment after its signal reached
// them, so they get a short while; left alone they would run for minutes.
bool hasEnded(const ProcessEntry& process)
{
    const QDeadlineTimer settle(5000);
    do {
        const auto now = readProcess(process.pid);
        if (!now || now->state == "Z" || now->startTime != process.startTime)
            return true;
        QThread::msleep(10);
    } while (!settle.hasExpired());
    return false;
}

QString writeScript(const QTemporaryDir& folder, const QString& name, const QByteArray& text)
{
    QFile script(folder.filePath(name));
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write(text);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script.fileName();
}

qsizetype lineCount(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

// A silent server and a working one, and the helper program started against
// them: its five runs stall, four on the silent server (one of them as a
// proxy command), the fifth at its password prompt, whose askpass program
// never answers. runtime is the programs' private temporary folder, where
// their run files and password folders go.
class SSHShutdownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString silentError = silent.start();
        ASSERT_TRUE(silentError.isEmpty()) << silentError.toStdString();
        const QString sshdError = sshd.start();
        ASSERT_TRUE(sshdError.isEmpty()) << sshdError.toStdString();
        ASSERT_TRUE(runtime.isValid() && scratch.isValid());
        askpassLog = scratch.filePath(QStringLiteral("askpass.pids"));
        askpass = writeScript(scratch, QStringLiteral("silent-askpass"),
            "#!/bin/sh\n"
            "# Never answers.\n"
            "echo $$ >> \"$TARNEL_TEST_ASKPASS_LOG\"\n"
            "exec sleep 600\n");
        ASSERT_FALSE(askpass.isEmpty());
    }

    bool startProgram(QProcess& process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("TARNEL_TEST_ASKPASS_LOG"), askpassLog);
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(TARNEL_SSH_SHUTDOWN_HELPER),
            { QString::number(silent.port()), QString::number(sshd.port()), sshd.clientKeyPath(), askpass });
        return process.waitForStarted(10000);
    }

    // The output of `process` once it said it started and the runs of it and
    // of the programs started before (`programs` in all) have stalled, or
    // after a minute.
    QByteArray waitStalled(QProcess& process, int programs)
    {
        QByteArray output;
        const QDeadlineTimer setUp(60000);
        while (!setUp.hasExpired()
            && !(output.contains("started\n") && silent.acceptedConnections() >= 4 * programs
                && lineCount(askpassLog) >= programs)) {
            process.waitForReadyRead(100);
            output += process.readAllStandardOutput();
        }
        return output;
    }

    SilentSshServer silent;
    SshdFixture sshd;
    QTemporaryDir runtime;
    QTemporaryDir scratch;
    QString askpassLog;
    QString askpass;
};

} // namespace

TEST_F(SSHShutdownTest, QuittingOnSigtermEndsEveryRunAndItsHelpers)
{
    QProcess program;
    ASSERT_TRUE(startProgram(program)) << program.errorString().toStdString();
    QByteArray output = waitStalled(program, 1);
    ASSERT_TRUE(output.contains("started\n")) << output.toStdString();
    ASSERT_EQ(silent.acceptedConnections(), 4);
    ASSERT_EQ(lineCount(askpassLog), 1);

    const QList<ProcessEntry> runs = descendantsOf(pid_t(program.processId()));
    QByteArrayList names;
    QList<pid_t> pids;
    for (const ProcessEntry& process : runs) {
        names << process.name;
        pids << process.pid;
    }
    EXPECT_EQ(names.count("ssh"), 6) << names.join(' ').toStdString(); // five clients, one proxy client
    QFile log(askpassLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pids.contains(pid_t(log.readAll().trimmed().toInt()))) << names.join(' ').toStdString();
    EXPECT_FALSE(QDir(runtime.path()).entryList({ QStringLiteral("tarnel-askpass-*") }, QDir::Dirs).isEmpty());

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not quit";
    output += program.readAllStandardOutput();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // Every run ended as a failed command, none is left in the runner.
    for (int run = 0; run < 5; ++run)
        EXPECT_TRUE(output.contains(QStringLiteral("run %1: Command failed (exit ").arg(run).toUtf8())) << output.toStdString();
    EXPECT_TRUE(output.contains("live 0\n")) << output.toStdString();

    for (const ProcessEntry& process : runs)
        EXPECT_TRUE(hasEnded(process)) << process.name.toStdString() << " " << process.pid << " is still running";
    EXPECT_EQ(QDir(runtime.path()).entryList({ QStringLiteral("tarnel-askpass-*") }, QDir::AllEntries | QDir::System), QStringList());
}

namespace {

// The program's own run files in the private folder.
QStringList runFiles(const QString& folder)
{
    QStringList names = QDir(folder).entryList(
        { QStringLiteral("tarnel-ssh-log-*"), QStringLiteral("tarnel-ssh-keys-*"), QStringLiteral("tarnel-askpass-*") },
        QDir::AllEntries | QDir::System | QDir::Hidden);
    names.sort();
    return names;
}

// The run files of a program: those named with its process id, and the
// password folders whose FIFO it holds open.
QStringList runFilesOf(const QString& folder, qint64 pid)
{
    QStringList names = runFiles(folder).filter(QStringLiteral("-%1-").arg(pid));
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& descriptor : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(descriptor));
        if (target.startsWith(folder + QStringLiteral("/tarnel-askpass-")))
            names << target.section(QLatin1Char('/'), -2, -2);
    }
    names.sort();
    return names;
}

// Last changed long ago, as the folders of a program killed a while back.
void ageEntries(const QString& folder, const QStringList& names)
{
    struct timespec times[2] {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    for (const QString& name : names)
        ::utimensat(AT_FDCWD, QFile::encodeName(folder + QLatin1Char('/') + name).constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

TEST_F(SSHShutdownTest, AKilledProgramsRunFilesGoAtTheNextStartAndARunningOnesStay)
{
    // Two programs share the private folder, each with its runs stalled (a
    // log and a key record each, and password folders). The first is
    // killed outright; a program started next removes what it left, and
    // nothing of the one still running, which then ends its runs and removes
    // its own. Each is held stopped while another program starts, so that
    // no run of its ends meanwhile.
    QProcess killed;
    QProcess running;
    QStringList killedFiles;
    int program = 0;
    for (QProcess* process : { &killed, &running }) {
        ++program;
        ASSERT_TRUE(startProgram(*process)) << process->errorString().toStdString();
        const QByteArray output = waitStalled(*process, program);
        ASSERT_EQ(lineCount(askpassLog), program) << output.toStdString();
        ASSERT_EQ(::kill(pid_t(process->processId()), SIGSTOP), 0);
        if (process == &killed) {
            killedFiles = runFilesOf(runtime.path(), killed.processId());
            // Five runs, three of them with passwords.
            EXPECT_EQ(killedFiles.size(), 13) << killedFiles.join(' ').toStdString();
        }
    }
    // The second program's start left the first one's alone.
    EXPECT_EQ(runFilesOf(runtime.path(), killed.processId()), killedFiles);
    const QStringList runningFiles = runFilesOf(runtime.path(), running.processId());
    EXPECT_EQ(runningFiles.size(), 13) << runningFiles.join(' ').toStdString();

    const QList<ProcessEntry> orphans = descendantsOf(pid_t(killed.processId()));
    ASSERT_EQ(::kill(pid_t(killed.processId()), SIGKILL), 0);
    ASSERT_TRUE(killed.waitForFinished(10000));
    // Its clients lead sessions of their own and would go on.
    for (const ProcessEntry& process : orphans) {
        const std::optional<ProcessEntry> now = readProcess(process.pid);
        if (now && now->startTime == process.startTime)
            ::kill(process.pid, SIGKILL);
    }
    QStringList both = killedFiles + runningFiles;
    both.sort();
    EXPECT_EQ(runFiles(runtime.path()), both);

    // Long after: the running program's password folders are as old.
    ageEntries(runtime.path(), both.filter(QStringLiteral("tarnel-askpass-")));
    { SSHService next(QStringLiteral("/usr/bin/ssh"), runtime.path()); }
    EXPECT_EQ(runFiles(runtime.path()).join(' ').toStdString(), runningFiles.join(' ').toStdString());

    ASSERT_EQ(::kill(pid_t(running.processId()), SIGCONT), 0);
    ASSERT_EQ(::kill(pid_t(running.processId()), SIGTERM), 0);
    ASSERT_TRUE(running.waitForFinished(60000));
    EXPECT_EQ(runFiles(runtime.path()).join(' ').toStdString(), std::string());
}
