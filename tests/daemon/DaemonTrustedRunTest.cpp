// Root's side of the install, upgrade and removal, run on this machine as
// root: the staged files are copied into root's own folder, checked against
// this build's files and only those copies run; a staged file changed after
// its upload runs nowhere, nor does root's copy wait on a pipe swapped in
// after its check. And the requiretty message's sudoers line, as visudo
// checks it.

#include "LocalShellRunner.h"

#include "daemon/DalvernService.h"
#include "model/Resources.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Stand-in daemon files: the installer and uninstaller record who ran them,
// from where, with which arguments.
class TrustedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, as the daemon tests run";
        for (const char* name : { "collect.sh", "schema.sql", "retention.sh", "retention.sql" })
            writeFile(m_resources.filePath(QLatin1String(name)), QByteArray("# ") + name + '\n');
        const QByteArray record = "#!/bin/sh\necho \"$(id -u) $0 $*\" >> '" + m_folder.filePath(QStringLiteral("ran")).toUtf8()
            + "'\necho 'dalvern installed'\n";
        writeFile(m_resources.filePath(QStringLiteral("install.sh")), record);
        writeFile(m_resources.filePath(QStringLiteral("uninstall.sh")), record);
        QDir().mkpath(dir());
    }

    QString dir() const { return m_folder.filePath(QStringLiteral("dalvern")); }

    DalvernService service() const
    {
        DalvernService::Options options;
        options.runner = localShellRunner();
        options.remoteDir = dir();
        options.dbPath = dir() + QStringLiteral("/stats.db");
        options.resourceFolder = m_resources.path();
        return DalvernService(SSHService::shared(), options);
    }

    // The privileged command as sudo would run it, for the account root.
    std::optional<QString> runAsRoot(const QString& command) const
    {
        try {
            return runTask(runLocally(QStringLiteral("RUN_AS=root; ") + command, 60, std::nullopt));
        } catch (const std::exception& error) {
            m_error = QString::fromUtf8(error.what());
            return std::nullopt;
        }
    }

    QTemporaryDir m_resources;
    QTemporaryDir m_folder;
    mutable QString m_error;
};

} // namespace

TEST_F(TrustedRun, RunsOnlyRootsCheckedCopies)
{
    const DalvernService daemon = service();
    runTask(daemon.uploadBundledScripts(Server::makeNew(), {}));
    for (const DalvernService::DaemonFile& file : DalvernService::daemonFiles)
        EXPECT_TRUE(QFile::exists(daemon.stagingDir() + QLatin1Char('/') + QLatin1String(file.remoteName)));
    // Nothing half-written stays beside the staged files.
    EXPECT_EQ(QDir(daemon.stagingDir()).entryList({ QStringLiteral("*.new") }, QDir::Files), QStringList());

    const struct {
        QString command;
        QString arguments;
    } runs[] = {
        { daemon.installerCommand(60, 30, 100), daemon.installerArguments(60, 30, 100) },
        { daemon.uninstallCommand(true), daemon.uninstallArguments(true) },
    };
    // With GNU dd, and with a dd that cannot read without waiting (busybox's):
    // then the copy is read under a time limit.
    QStringList prefixes { QString() };
    const QString busybox = QStandardPaths::findExecutable(QStringLiteral("busybox"));
    if (!busybox.isEmpty()) {
        const QString tools = m_folder.filePath(QStringLiteral("tools"));
        QDir().mkpath(tools);
        ASSERT_TRUE(QFile::link(busybox, tools + QStringLiteral("/dd")));
        prefixes.append(QStringLiteral("PATH=") + tools + QStringLiteral(":$PATH; "));
    }
    for (const QString& prefix : prefixes) {
        for (const auto& run : runs) {
            SCOPED_TRACE(prefix.toStdString());
            QFile::remove(m_folder.filePath(QStringLiteral("ran")));
            const std::optional<QString> output = runAsRoot(prefix + run.command);
            ASSERT_TRUE(output) << m_error.toStdString();
            EXPECT_EQ(*output, QStringLiteral("dalvern installed"));
            const QString ran = readFile(m_folder.filePath(QStringLiteral("ran"))).trimmed();
            const QRegularExpressionMatch match
                = QRegularExpression(QStringLiteral("^0 (/tmp/tarnel-daemon\\.[^/ ]+)/(un)?install\\.sh (.*)$")).match(ran);
            ASSERT_TRUE(match.hasMatch()) << ran.toStdString();
            EXPECT_EQ(match.captured(3), QString(run.arguments).replace(QStringLiteral("\"$RUN_AS\""), QStringLiteral("root")));
            // Root's folder goes when the run ends.
            EXPECT_FALSE(QFileInfo::exists(match.captured(1)));
        }
    }
}

TEST_F(TrustedRun, AStagedFileChangedAfterItsUploadRunsNowhere)
{
    const DalvernService daemon = service();
    for (const char* changed : { "install.sh", "collect.sh", "uninstall.sh" }) {
        SCOPED_TRACE(changed);
        runTask(daemon.uploadBundledScripts(Server::makeNew(), {}));
        const QString staged = daemon.stagingDir() + QLatin1Char('/') + QLatin1String(changed);
        writeFile(staged, "#!/bin/sh\necho \"$(id -u)\" >> '" + m_folder.filePath(QStringLiteral("ran")).toUtf8() + "'\n");
        QFile::remove(m_folder.filePath(QStringLiteral("ran")));
        const QString command = QLatin1String(changed) == QLatin1String("uninstall.sh") ? daemon.uninstallCommand(false)
                                                                                         : daemon.installerCommand(60, 30, 100);
        EXPECT_FALSE(runAsRoot(command));
        EXPECT_TRUE(m_error.contains(QLatin1String(changed) + QStringLiteral(" changed after its upload, so nothing was run")))
            << m_error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("ran"))));
    }
    // What is not a plain file is never read: a link to another file, or a
    // pipe that would hold root's copy until the run's time ran out.
    const QString staged = daemon.stagingDir() + QStringLiteral("/install.sh");
    const std::function<bool()> replacements[] = {
        [&] { return QFile::link(QStringLiteral("/etc/hostname"), staged); },
        [&] { return ::mkfifo(QFile::encodeName(staged).constData(), 0600) == 0; },
    };
    for (const auto& replace : replacements) {
        runTask(daemon.uploadBundledScripts(Server::makeNew(), {}));
        QFile::remove(staged);
        ASSERT_TRUE(replace());
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_FALSE(runAsRoot(daemon.installerCommand(60, 30, 100)));
        EXPECT_TRUE(m_error.contains(QStringLiteral("install.sh is not a plain file, so nothing was run")))
            << m_error.toStdString();
        EXPECT_LT(elapsed.elapsed(), 30000);
        EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("ran"))));
    }
}

TEST_F(TrustedRun, APipeSwappedInAfterTheCheckNeverHoldsRootsCopy)
{
    const DalvernService daemon = service();
    runTask(daemon.uploadBundledScripts(Server::makeNew(), {}));
    const QString staged = daemon.stagingDir() + QStringLiteral("/install.sh");
    const QString work = m_folder.filePath(QStringLiteral("swap"));
    QDir().mkpath(work);
    ASSERT_TRUE(QFile::copy(staged, work + QStringLiteral("/good")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(work + QStringLiteral("/pipe")).constData(), 0600), 0);
    // The SSH user's side: the staged installer is a plain file, then the
    // pipe, over and over, each put in place by a rename.
    QProcess swapper;
    swapper.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"),
        QStringLiteral("w=$1; s=$2; while [ ! -e \"$w/stop\" ]; do cp \"$w/good\" \"$s.a\" && mv -f \"$s.a\" \"$s\";"
                       " ln -f \"$w/pipe\" \"$s.b\" && mv -f \"$s.b\" \"$s\"; done"),
        QStringLiteral("sh"), work, staged });
    // Every half second, a reader waiting on the pipe is let go (it reads an
    // empty file) and counted.
    QProcess releaser;
    releaser.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"),
        QStringLiteral("w=$1; while [ ! -e \"$w/stop\" ]; do sleep 0.5;"
                       " dd if=/dev/null of=\"$w/pipe\" oflag=nonblock 2>/dev/null && echo held >> \"$w/held\"; done"),
        QStringLiteral("sh"), work });
    ASSERT_TRUE(swapper.waitForStarted() && releaser.waitForStarted());

    int ran = 0;
    int refused = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (runAsRoot(daemon.installerCommand(60, 30, 100))) {
            ++ran;
            continue;
        }
        ++refused;
        EXPECT_TRUE(m_error.contains(QStringLiteral("install.sh is not a plain file, so nothing was run"))
            || m_error.contains(QStringLiteral("install.sh could not be read as a plain file, so nothing was run"))
            || m_error.contains(QStringLiteral("install.sh changed after its upload, so nothing was run")))
            << m_error.toStdString();
    }
    writeFile(work + QStringLiteral("/stop"), "");
    EXPECT_TRUE(swapper.waitForFinished(20000));
    EXPECT_TRUE(releaser.waitForFinished(20000));
    // Whatever was still waiting is let go.
    QProcess::execute(QStringLiteral("dd"), { QStringLiteral("if=/dev/null"), QStringLiteral("of=") + work + QStringLiteral("/pipe"),
                                                QStringLiteral("oflag=nonblock"), QStringLiteral("status=none") });
    EXPECT_EQ(ran + refused, 40);
    EXPECT_GT(refused, 0) << "the pipe was never met";
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/held")))
        << "root's copy waited on the pipe " << readFile(work + QStringLiteral("/held")).count(QLatin1Char('\n')) << " times";
}

// An SSH user of root's, on a folder that an account owned and made
// writable by all: the folder step takes it for root alone and puts a real
// staging folder of root's in the place of what the account left (a link
// to a folder elsewhere, or a folder of its own with links under the
// uploads' names), so the uploads write through nothing.
TEST_F(TrustedRun, RootsUploadsWriteThroughNothingTheAccountLeft)
{
    const struct passwd* account = ::getpwnam("tarnel-sudo");
    ASSERT_TRUE(account) << "run scripts/test-env as root";
    const DalvernService daemon = service();
    const QString outside = m_folder.filePath(QStringLiteral("outside"));
    const QString target = outside + QStringLiteral("/target");
    const QString asAccount = QStringLiteral("chown -R tarnel-sudo '%1' && chmod 0777 '%1' && ").arg(dir());
    const QString staging = daemon.stagingDir();
    const QString plantings[] = {
        asAccount + QStringLiteral("ln -s '%1' '%2'").arg(outside, staging),
        asAccount + QStringLiteral("mkdir -m 0777 '%1' && for f in collect.sh collect.sh.new install.sh.new; do ln -s '%2' \"%1/$f\"; done"
                                   " && chown -R -h tarnel-sudo '%1'").arg(staging, target),
    };
    for (const QString& planting : plantings) {
        SCOPED_TRACE(planting.toStdString());
        QDir(dir()).removeRecursively();
        QDir(outside).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir()) && QDir().mkpath(outside));
        writeFile(target, "root's alone\n");
        ASSERT_TRUE(runAsRoot(planting)) << m_error.toStdString();

        ASSERT_TRUE(runAsRoot(daemon.folderCommand())) << m_error.toStdString();
        runTask(daemon.uploadBundledScripts(Server::makeNew(), {}));
        struct stat folder {};
        ASSERT_EQ(::lstat(QFile::encodeName(dir()).constData(), &folder), 0);
        EXPECT_EQ(folder.st_uid, 0u);
        EXPECT_EQ(folder.st_mode & 0022, 0u);
        struct stat stage {};
        ASSERT_EQ(::lstat(QFile::encodeName(staging).constData(), &stage), 0);
        EXPECT_TRUE(S_ISDIR(stage.st_mode));
        EXPECT_EQ(stage.st_uid, 0u);
        EXPECT_EQ(stage.st_mode & 07777, 0700u);
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString(), "target");
        EXPECT_EQ(readFile(target).left(40).toStdString(), "root's alone\n");
        EXPECT_EQ(readFile(staging + QStringLiteral("/collect.sh")), readFile(m_resources.filePath(QStringLiteral("collect.sh"))));
    }
}

// The message's own sudoers line passes visudo's check, for the account named.
TEST(SudoNeedsTerminal, TheMessageGivesALineSudoAccepts)
{
    const QString text = DalvernError::sudoNeedsTTY(QStringLiteral("deploy")).errorDescription();
    EXPECT_FALSE(text.contains(QLatin1String("install.sh"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("`sudo visudo -f /etc/sudoers.d/tarnel`"))) << text.toStdString();
    const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("`(Defaults:[^`]*)`")).match(text);
    ASSERT_TRUE(line.hasMatch()) << text.toStdString();
    EXPECT_EQ(line.captured(1), QStringLiteral("Defaults:deploy !requiretty"));
    QTemporaryDir folder;
    const QString sudoers = folder.filePath(QStringLiteral("tarnel"));
    writeFile(sudoers, line.captured(1).toUtf8() + '\n');
    QProcess visudo;
    visudo.start(QStringLiteral("visudo"), { QStringLiteral("-c"), QStringLiteral("-q"), QStringLiteral("-f"), sudoers });
    ASSERT_TRUE(visudo.waitForFinished(20000));
    EXPECT_EQ(visudo.exitCode(), 0) << visudo.readAllStandardError().toStdString();
}
