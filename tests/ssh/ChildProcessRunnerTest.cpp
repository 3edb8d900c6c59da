// The child process runner with local programs: bounded output that arrives
// whole, and a shutdown that ends every run together with the helpers in its
// group.

#include "ssh/ChildProcessRunner.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <optional>
#include <vector>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr qsizetype limit = 1024 * 1024;

// The most a pipe holds, hence the largest chunk one read can bring.
qsizetype largestPipe()
{
    QFile file(QStringLiteral("/proc/sys/fs/pipe-max-size"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 1024 * 1024;
}

ChildProcessRequest shell(const QString& script, qsizetype outputLimit = limit)
{
    ChildProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = { QStringLiteral("-c"), script };
    request.timeout = std::chrono::minutes(5);
    request.outputLimit = outputLimit;
    return request;
}

// A process that is gone or a zombie. Processes signalled by the runner that
// are not its children exit a moment after the signal, so they get a short
// while to do so (they would otherwise live for minutes).
bool hasEnded(pid_t pid)
{
    const QDeadlineTimer settle(5000);
    do {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        if (text.isEmpty() || text.mid(text.lastIndexOf(')') + 2, 1) == "Z")
            return true;
        QThread::msleep(10);
    } while (!settle.hasExpired());
    return false;
}

pid_t waitForPidFile(const QString& path)
{
    const QDeadlineTimer wait(20000);
    while (!wait.hasExpired()) {
        QCoreApplication::processEvents();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            if (text.endsWith('\n'))
                return pid_t(text.trimmed().toInt());
        }
        QThread::msleep(10);
    }
    return 0;
}

} // namespace

TEST(ChildProcessRunnerTest, OutputPastTheLimitEndsTheRunAndKeepsNothing)
{
    struct Case {
        const char* name;
        QString script;
        std::optional<QProcess::ProcessChannel> overflowed;
    };
    const QString size = QString::number(limit);
    const QString oneMore = QString::number(limit + 1);
    const std::vector<Case> cases {
        { "standard output at the limit", QStringLiteral("head -c %1 /dev/zero").arg(size), std::nullopt },
        { "standard error at the limit", QStringLiteral("head -c %1 /dev/zero >&2").arg(size), std::nullopt },
        { "one byte more on standard output", QStringLiteral("head -c %1 /dev/zero").arg(oneMore), QProcess::StandardOutput },
        { "one byte more on standard error", QStringLiteral("head -c %1 /dev/zero >&2").arg(oneMore), QProcess::StandardError },
        { "200 MB on standard output", QStringLiteral("head -c 200000000 /dev/zero"), QProcess::StandardOutput },
        { "endless standard error", QStringLiteral("exec cat /dev/zero >&2"), QProcess::StandardError },
    };
    for (const Case& c : cases) {
        ChildProcessRunner runner;
        const ChildProcessOutcome outcome = runTask(runner.run(shell(c.script)));
        EXPECT_EQ(outcome.overflowedChannel, c.overflowed) << c.name;
        if (c.overflowed) {
            EXPECT_TRUE(outcome.standardOutput.isEmpty()) << c.name;
            EXPECT_TRUE(outcome.standardError.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(outcome.standardOutput.size() + outcome.standardError.size(), limit) << c.name;
            EXPECT_EQ(outcome.exitCode, 0) << c.name;
        }
        // What is held at once: the kept bytes and the chunk being read.
        EXPECT_LE(outcome.peakRetainedBytes, limit + largestPipe()) << c.name;
        EXPECT_LE(runner.peakRetainedBytes(), limit + largestPipe()) << c.name;
        EXPECT_EQ(runner.liveRunCount(), 0) << c.name;
    }
}

TEST(ChildProcessRunnerTest, AChildReadsItsInputOrNothingNeverTheApplications)
{
    // The application's own input holds bytes that no child may read.
    int typed[2];
    ASSERT_EQ(::pipe(typed), 0);
    ASSERT_EQ(::write(typed[1], "typed\n", 6), 6);
    ::close(typed[1]);
    const int savedInput = ::dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    ASSERT_EQ(::dup2(typed[0], STDIN_FILENO), STDIN_FILENO);
    ::close(typed[0]);

    struct Case {
        const char* name;
        std::optional<QByteArray> input;
        QByteArray read;
    };
    const std::vector<Case> cases {
        { "no input", std::nullopt, QByteArray() },
        { "empty input", QByteArray(), QByteArray() },
        { "given input", QByteArray("given\n"), QByteArray("given\n") },
    };
    ChildProcessRunner runner;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            ChildProcessRequest request = shell(QStringLiteral("cat; echo end"));
            request.input = c.input;
            const ChildProcessOutcome outcome = runTask(runner.run(request));
            EXPECT_EQ(outcome.standardOutput, c.read + "end\n") << c.name;
            EXPECT_EQ(outcome.exitCode, 0) << c.name;
        }
    }
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
}

TEST(ChildProcessRunnerTest, AnAnswerArrivesWholeWhateverItsSize)
{
    // Below and past the size at which a stream reserves its limit, and past
    // a limit too small to reserve for.
    struct Case {
        int lines;
        qsizetype outputLimit;
    };
    for (const Case c : { Case { 1000, limit }, Case { 300000, 4 * limit }, Case { 300000, 8 * limit },
             Case { 100000, 80 * limit } }) {
        QByteArray expected;
        for (int i = 1; i <= c.lines; ++i)
            expected += QByteArray::number(i) + '\n';
        ChildProcessRunner runner;
        const ChildProcessOutcome outcome
            = runTask(runner.run(shell(QStringLiteral("seq 1 %1; seq 1 %1 >&2").arg(c.lines), c.outputLimit)));
        EXPECT_FALSE(outcome.overflowedChannel) << c.lines;
        EXPECT_EQ(outcome.standardOutput, expected) << c.lines;
        EXPECT_EQ(outcome.standardError, expected) << c.lines;
    }
}

TEST(ChildProcessRunnerTest, ShutDownEndsEveryRunAndTheHelpersInItsGroup)
{
    QTemporaryDir folder;
    const QString quiet = folder.filePath(QStringLiteral("quiet.pid"));
    const QString stubborn = folder.filePath(QStringLiteral("stubborn.pid"));
    const QString orphan = folder.filePath(QStringLiteral("orphan.pid"));
    const QStringList scripts {
        QStringLiteral("exec sleep 600"),
        // A helper that ends on the request to terminate.
        QStringLiteral("sleep 600 & echo $! > '%1'; wait").arg(quiet),
        // Client and helper both ignore it: killed after the grace period.
        QStringLiteral("trap '' TERM; sleep 600 & echo $! > '%1'; wait; sleep 600").arg(stubborn),
        // The client ends; its helper ignores the request and stays behind.
        QStringLiteral("(trap '' TERM; exec sleep 600) & echo $! > '%1'; wait").arg(orphan),
    };

    ChildProcessRunner runner;
    std::vector<QCoro::Task<ChildProcessOutcome>> runs;
    for (const QString& script : scripts)
        runs.push_back(runner.run(shell(script)));
    const pid_t helpers[] = { waitForPidFile(quiet), waitForPidFile(stubborn), waitForPidFile(orphan) };
    for (pid_t helper : helpers)
        ASSERT_GT(helper, 0);
    ASSERT_EQ(runner.liveRunCount(), 4);

    EXPECT_TRUE(runner.shutDown());
    EXPECT_EQ(runner.liveRunCount(), 0);
    for (QCoro::Task<ChildProcessOutcome>& run : runs) {
        const ChildProcessOutcome outcome = runTask(std::move(run));
        EXPECT_TRUE(outcome.crashed);
    }
    for (pid_t helper : helpers)
        EXPECT_TRUE(hasEnded(helper)) << helper;

    EXPECT_THROW(runTask(runner.run(shell(QStringLiteral("true")))), ProcessLaunchError);
    EXPECT_TRUE(runner.shutDown());
}

TEST(ChildProcessRunnerTest, ShutDownWithNothingRunningReturnsAtOnce)
{
    ChildProcessRunner runner;
    EXPECT_EQ(runTask(runner.run(shell(QStringLiteral("echo ok")))).standardOutput, QByteArray("ok\n"));
    EXPECT_TRUE(runner.shutDown());
    EXPECT_TRUE(runner.isShutDown());
}
