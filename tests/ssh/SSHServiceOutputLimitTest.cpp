// Output caps through a real client and loopback sshd: a command that prints
// past the limit is ended with SSHError::outputTooLarge, and what the runner
// holds stays within the limit and one chunk.

#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Size in bytes of the largest pipe an unprivileged process may ask for, used as the allowance for
// one chunk on top of the output limit. Falls back to 1 MiB when the file cannot be opened.
qsizetype largestPipe()
{
    QFile file(QStringLiteral("/proc/sys/fs/pipe-max-size"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 1024 * 1024;
}

class SSHServiceOutputLimitTest : public ::testing::Test {
protected:
    // One server serves the whole suite. A failed start is kept in startError, and SetUp checks it
    // before each test, so no test body runs without a server.
    static void SetUpTestSuite()
    {
        sshd = new SshdFixture;
        startError = sshd->start();
    }

    static void TearDownTestSuite()
    {
        delete sshd;
        sshd = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(startError.isEmpty()) << startError.toStdString(); }

    // Hands back the SSHError of a run that must fail. A run that succeeds is recorded as a
    // failure and yields invalidPassword, a kind these tests do not expect. Other exceptions pass
    // through to the test.
    SSHError runFailing(const QString& command, bool fresh, qsizetype limit = SSHService::defaultOutputLimit)
    {
        try {
            const QString output = runTask(service.execute(command, sshd->keyServer(), 120.0, std::nullopt, std::nullopt, fresh, limit));
            ADD_FAILURE() << "the run succeeded with " << output.size() << " characters";
        } catch (const SSHError& error) {
            return error;
        }
        return SSHError::invalidPassword();
    }

    static inline SshdFixture* sshd = nullptr;
    static inline QString startError;

    QTemporaryDir folder;
    SSHService service { QStringLiteral("/usr/bin/ssh"), folder.path() };
};

} // namespace

TEST_F(SSHServiceOutputLimitTest, OutputPastTheLimitEndsTheRun)
{
    struct Case {
        const char* name;
        const char* command;
        bool fresh;
        SSHError::Stream stream;
    };
    const std::vector<Case> cases {
        { "200 MB on standard output", "head -c 200000000 /dev/zero", false, SSHError::Stream::standardOutput },
        { "endless standard output, own connection", "cat /dev/zero", true, SSHError::Stream::standardOutput },
        { "200 MB on standard error", "head -c 200000000 /dev/zero >&2", false, SSHError::Stream::standardError },
    };
    for (const Case& c : cases) {
        const SSHError error = runFailing(QString::fromLatin1(c.command), c.fresh);
        EXPECT_EQ(error.kind(), SSHError::Kind::outputTooLarge) << c.name;
        EXPECT_EQ(error.stream(), c.stream) << c.name;
        EXPECT_EQ(error.outputLimit(), SSHService::defaultOutputLimit) << c.name;
        EXPECT_TRUE(error.errorDescription().startsWith(QStringLiteral("Command output too large: more than 4 MiB on standard ")))
            << error.errorDescription().toStdString();
    }
    // The peak covers all three cases, since they share one service. With a 1 MiB pipe the bound
    // is 4 + 1 = 5 MiB, far below the 200 MB a run would print.
    EXPECT_LE(service.childProcesses().peakRetainedBytes(), SSHService::defaultOutputLimit + largestPipe());
    EXPECT_EQ(service.childProcesses().liveRunCount(), 0);
    // Ending a run leaves the shared connection usable.
    EXPECT_EQ(runTask(service.execute(QStringLiteral("echo ok"), sshd->keyServer())), QStringLiteral("ok"));
}

TEST_F(SSHServiceOutputLimitTest, OutputUpToTheLimitIsReturned)
{
    constexpr qsizetype limit = 64 * 1024;
    // The doubled backslash leaves \0 for the remote tr, which turns the zero bytes into x.
    // Exactly 65536 characters must come back whole.
    const QString output = runTask(service.execute(QStringLiteral("head -c %1 /dev/zero | tr '\\0' x").arg(limit),
        sshd->keyServer(), std::nullopt, std::nullopt, std::nullopt, false, limit));
    EXPECT_EQ(output, QString(limit, QLatin1Char('x')));

    // One byte more, 65537, crosses the limit, so the limit itself is still allowed. The message
    // gives 65536 / 1024 = 64 KiB.
    const SSHError error = runFailing(QStringLiteral("head -c %1 /dev/zero | tr '\\0' x").arg(limit + 1), false, limit);
    EXPECT_EQ(error.kind(), SSHError::Kind::outputTooLarge);
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Command output too large: more than 64 KiB on standard output."));
}
