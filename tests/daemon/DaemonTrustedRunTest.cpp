// Root's side of the install, upgrade and removal, run on this machine as
// root: the staged files are copied into root's own folder, checked against
// this build's files and only those copies run; a staged file changed after
// its upload runs nowhere. And the requiretty message's sudoers line, as
// visudo checks it.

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
#include <QTemporaryDir>

#include <functional>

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
    for (const auto& run : runs) {
        QFile::remove(m_folder.filePath(QStringLiteral("ran")));
        const std::optional<QString> output = runAsRoot(run.command);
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
