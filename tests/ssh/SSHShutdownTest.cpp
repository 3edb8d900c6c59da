// Quitting on SIGTERM ends every SSH run in flight: a program with runs
// stalled on a silent server (shared and one-off, key and password, direct and
// behind a jump host) and a password login whose askpass program never
// answers leaves no process of its runs and no password folder behind.

#include "SilentSshServer.h"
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

} // namespace

TEST(SSHShutdownTest, QuittingOnSigtermEndsEveryRunAndItsHelpers)
{
    SilentSshServer silent;
    const QString silentError = silent.start();
    ASSERT_TRUE(silentError.isEmpty()) << silentError.toStdString();
    SshdFixture sshd;
    const QString sshdError = sshd.start();
    ASSERT_TRUE(sshdError.isEmpty()) << sshdError.toStdString();

    // The program's private temporary folder, where its password folders go.
    QTemporaryDir runtime;
    QTemporaryDir scratch;
    ASSERT_TRUE(runtime.isValid() && scratch.isValid());
    const QString askpassLog = scratch.filePath(QStringLiteral("askpass.pids"));
    const QString askpass = writeScript(scratch, QStringLiteral("silent-askpass"),
        "#!/bin/sh\n"
        "# Never answers.\n"
        "echo $$ >> \"$TARNEL_TEST_ASKPASS_LOG\"\n"
        "exec sleep 600\n");
    ASSERT_FALSE(askpass.isEmpty());

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("TARNEL_TEST_ASKPASS_LOG"), askpassLog);
    program.setProcessEnvironment(environment);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(QStringLiteral(TARNEL_SSH_SHUTDOWN_HELPER),
        { QString::number(silent.port()), QString::number(sshd.port()), sshd.clientKeyPath(), askpass });
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

    // Four clients reach the silent server (one of them as a proxy command);
    // the fifth is at its password prompt.
    QByteArray output;
    const QDeadlineTimer setUp(60000);
    while (!setUp.hasExpired()
        && !(output.contains("started\n") && silent.acceptedConnections() >= 4 && lineCount(askpassLog) >= 1)) {
        program.waitForReadyRead(100);
        output += program.readAllStandardOutput();
    }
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
