// The password hand-off: which passwords a pipe accepts, what it leaves on
// disk, and the askpass program that reads it.

#include "AskpassStandIns.h"
#include "ssh/SSHError.h"
#include "ssh/SSHPasswordPipe.h"
#include "ssh/SSHService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Exercises the FIFO that hands a password to ssh's askpass program. The tests create
// SSHPasswordPipe objects in temporary folders and check which passwords are accepted, what
// appears on disk and that it goes with the object. For the reading side, runAskpass starts a
// process that asks for the password as ssh would and returns its exit code and output. The pipe
// object must stay alive during that call, because its end removes the FIFO.
struct AskpassResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

AskpassResult runAskpass(const std::optional<QString>& pipe)
{
    const AskpassStandIns standIns;
    QProcess askpass;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited value would otherwise take the place of the missing pipe when the caller passes
    // nullopt.
    environment.remove(QStringLiteral("TARNEL_SSH_PASSWORD_PIPE"));
    // The login whose prompt below the pipe answers, asked by an ssh that goes there.
    const QString login = QStringLiteral("tarnel-pw@127.0.0.1");
    environment.insert(QStringLiteral("TARNEL_SSH_PASSWORD_LOGIN"), login);
    if (pipe)
        environment.insert(QStringLiteral("TARNEL_SSH_PASSWORD_PIPE"), *pipe);
    standIns.prepare(environment, login + QStringLiteral("'s password: "), QStringLiteral("22"));
    askpass.setProcessEnvironment(environment);
    askpass.setStandardInputFile(QProcess::nullDevice());
    askpass.start(standIns.asker(), { QStringLiteral("-p"), QStringLiteral("22"), QStringLiteral("--"), login });
    AskpassResult result;
    // A reader still waiting after ten seconds gives finished == false; callers assert on it
    // before they look at the rest.
    result.finished = askpass.waitForFinished(10000);
    result.exitCode = askpass.exitCode();
    result.output = askpass.readAllStandardOutput();
    return result;
}

mode_t modeOf(const QString& path)
{
    // lstat does not follow links, and if it fails the zeroed struct yields mode 0, which none of
    // the callers' checks accepts.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

} // namespace

TEST(SSHPasswordPipeTest, AcceptsSingleLinePasswordsUpTo1023Bytes)
{
    // The limit counts UTF-8 bytes, not characters: 512 times U+00E9 is refused while 1023 times x
    // passes. Line breaks are refused because the reader stops at the end of the first line, so
    // the rest would be lost.
    const std::vector<std::pair<QString, bool>> cases {
        { QString(), true },
        { QStringLiteral("with\ttab and spaces"), true },
        { QString(1023, QLatin1Char('x')), true },
        { QString(1024, QLatin1Char('x')), false },
        { QString(511, QChar(0x00E9)) + QLatin1Char('x'), true },  // 1023 bytes
        { QString(512, QChar(0x00E9)), false },                    // 1024 bytes
        { QStringLiteral("a\nb"), false },
        { QStringLiteral("a\rb"), false },
        { QStringLiteral("a\r\nb"), false },
        { QStringLiteral("a\vb"), false },
        { QStringLiteral("a\fb"), false },
        { QStringLiteral("a") + QChar(0x0085) + QStringLiteral("b"), false },
        { QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"), false },
        { QStringLiteral("a") + QChar(0x2029) + QStringLiteral("b"), false },
        { QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false },
    };
    QTemporaryDir folder;
    for (const auto& [password, accepted] : cases) {
        const std::string name = password.left(16).toStdString() + " (" + std::to_string(password.toUtf8().size()) + " bytes)";
        EXPECT_EQ(SSHPasswordPipe::isAcceptedPassword(password), accepted) << name;
        if (accepted) {
            EXPECT_NO_THROW(SSHPasswordPipe(password, folder.path())) << name;
        } else {
            try {
                SSHPasswordPipe pipe(password, folder.path());
                ADD_FAILURE() << "accepted " << name;
            } catch (const SSHError& error) {
                EXPECT_EQ(error.kind(), SSHError::Kind::invalidPassword) << name;
            }
        }
        // No pipe exists here in either branch: the accepted one was a temporary that ended with
        // its statement, and a refused password must leave nothing behind.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList()) << name;
    }
}

TEST(SSHPasswordPipeTest, PrivateFifoHoldsThePasswordUntilReleased)
{
    QTemporaryDir folder;
    QString directory;
    {
        // Outer spaces, a backslash, a dollar sign and quotes would show trimming or shell
        // expansion on the way.
        SSHPasswordPipe first(QStringLiteral(" p\\a$s 'w\"d "), folder.path());
        SSHPasswordPipe second(QStringLiteral("other"), folder.path());
        // Kept outside the block so that the path can be checked after the pipe is destroyed.
        directory = first.directory();
        EXPECT_NE(first.directory(), second.directory());
        EXPECT_TRUE(QFileInfo(directory).fileName().startsWith(QStringLiteral("tarnel-askpass-")));
        // 36 is the length of a UUID without braces: 32 hex digits and 4 hyphens.
        EXPECT_EQ(QFileInfo(directory).fileName().size(), QStringLiteral("tarnel-askpass-").size() + 36);
        EXPECT_EQ(modeOf(directory) & 07777, mode_t(0700));
        EXPECT_TRUE(S_ISFIFO(modeOf(first.path())));
        EXPECT_EQ(modeOf(first.path()) & 07777, mode_t(0600));
        EXPECT_EQ(first.path(), directory + QStringLiteral("/password"));

        // The askpass program stops at the end of the line although the pipe stays open.
        const AskpassResult result = runAskpass(first.path());
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, QByteArray(" p\\a$s 'w\"d \n"));
    }
    EXPECT_FALSE(QFileInfo::exists(directory));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST(SSHPasswordPipeTest, EmptyPasswordIsALoneNewline)
{
    QTemporaryDir folder;
    SSHPasswordPipe pipe(QString(), folder.path());
    const AskpassResult result = runAskpass(pipe.path());
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    // The newline is what ends the reader's wait, so it is sent even with no characters before it.
    EXPECT_EQ(result.output, QByteArray("\n"));
}

TEST(SSHPasswordPipeTest, AskpassWithoutPipeFails)
{
    QTemporaryDir folder;
    for (const std::optional<QString>& pipe : { std::optional<QString>(), std::optional<QString>(folder.filePath(QStringLiteral("missing"))) }) {
        const AskpassResult result = runAskpass(pipe);
        ASSERT_TRUE(result.finished);
        // ssh takes an askpass exit code of 0 as an answer, so success with no output would count
        // as an empty password.
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(result.output.isEmpty());
    }
}

TEST(SSHPasswordPipeTest, UnwritableFolderIsAFileSystemError)
{
    EXPECT_THROW(SSHPasswordPipe(QStringLiteral("pw"), QStringLiteral("/nonexistent/folder")), std::system_error);
}
