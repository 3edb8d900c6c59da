// The program installed into a prefix of its own, away from the build and
// source trees, still finds the files it ships with: it logs in to the
// loopback sshd with a password from the keychain (which needs the askpass
// helper) and stores what it polled.

#include "model/PersistenceService.h"
#include "ssh/SSHPasswords.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

// The returned text is the tool's merged output when the installation fails, for the caller to
// show; success returns none.
QString installInto(const QString& prefix)
{
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(TARNEL_CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(TARNEL_BUILD_DIR), QStringLiteral("--prefix"), prefix });
    if (!install.waitForFinished(60000) || install.exitCode() != 0)
        return QString::fromUtf8(install.readAll());
    return {};
}

// Polled while the program is running, so it has to cope with a database that is not there yet or
// is locked. A missing file counts as 0 without starting sqlite3, and the command waits up to two
// seconds for a lock.
qint64 storedSamples(const QString& database)
{
    if (!QFileInfo::exists(database))
        return 0;
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
        { QStringLiteral("-cmd"), QStringLiteral(".timeout 2000"), database, QStringLiteral("SELECT count(*) FROM snapshots;") });
    sqlite.waitForFinished(10000);
    // If the table does not exist yet, the message goes to standard error and the empty output
    // converts to 0, so the caller just keeps waiting.
    return sqlite.readAllStandardOutput().trimmed().toLongLong();
}

} // namespace

TEST(InstalledProgram, LogsInWithAPasswordFromItsPrefix)
{
    QTemporaryDir prefix;
    QTemporaryDir data;
    const QString installError = installInto(prefix.path());
    ASSERT_TRUE(installError.isEmpty()) << installError.toStdString();
    const QString program = prefix.filePath(QStringLiteral("bin/tarnel"));
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    const QString askpass = prefix.filePath(QStringLiteral("share/tarnel/ssh-askpass"));
    EXPECT_TRUE(QFileInfo(askpass).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath(QStringLiteral("share/tarnel/alert.wav"))));
    for (const char* daemonFile : { "collect.sh", "schema.sql", "retention.sh", "retention.sql", "install.sh", "uninstall.sh" })
        EXPECT_TRUE(QFileInfo::exists(prefix.filePath(QStringLiteral("share/tarnel/daemon/") + QLatin1String(daemonFile)))) << daemonFile;

    // The installed helper notes that it ran, then does its work: the login
    // must go through the prefix's copy, not the source tree's.
    const QString marker = data.filePath(QStringLiteral("askpass-ran"));
    // The real helper moves aside and the wrapper takes its name, so the program starts the
    // wrapper by the path it would use anyway.
    ASSERT_TRUE(QFile::rename(askpass, askpass + QStringLiteral(".real")));
    QFile wrapper(askpass);
    ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
    // The first command creates the empty marker file. exec then replaces the shell with the real
    // helper and passes the arguments on unchanged, so the output and exit status are the helper's
    // own.
    wrapper.write(QStringLiteral("#!/bin/sh\n: > '%1'\nexec '%2.real' \"$@\"\n").arg(marker, askpass).toUtf8());
    wrapper.close();
    // A newly written file is not executable. It is closed before this, as Linux refuses to run a
    // file that is still open for writing.
    wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    SshdFixture sshd;
    const QString sshdError = sshd.start();
    ASSERT_TRUE(sshdError.isEmpty()) << sshdError.toStdString();
    Server server = sshd.passwordServer();
    server.name = QStringLiteral("installed");
    server.pollingInterval = 5;
    SSHPasswords passwords;
    // The login is stored under the server's id, the same id that goes into the saved server list;
    // that is how the program finds the password.
    passwords.target = SSHPasswords::Login { sshd.passwordEndpoint(), std::nullopt, QString::fromLatin1(SshdFixture::password) };
    runTask(SSHPasswords::save(passwords, server.id));
    // Password and server list must be in place before the program starts. The Tarnel directory
    // lies below the path given as XDG_DATA_HOME, so the program reads this list and writes its
    // history beside it.
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("Tarnel")));
    PersistenceService(data.filePath(QStringLiteral("Tarnel"))).saveServers({ server });

    QProcess tarnel;
    // Starts from the test's own environment and overrides single values, so the search path and
    // session settings stay available to the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    // No display: the windowed program still starts and monitors.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tarnel.setProcessEnvironment(environment);
    tarnel.start(program, {});
    ASSERT_TRUE(tarnel.waitForStarted());

    const QString database = data.filePath(QStringLiteral("Tarnel/history.db"));
    QElapsedTimer waited;
    waited.start();
    // Ends at the first stored sample, after 60 seconds, or as soon as the program exits, so an
    // early crash does not use up the whole wait.
    while (storedSamples(database) == 0 && waited.elapsed() < 60000 && tarnel.state() == QProcess::Running)
        QThread::msleep(250);
    // Counted once more, since a sample may have arrived after the loop's last look.
    const qint64 stored = storedSamples(database);

    // On Unix this sends SIGTERM. A program that did not handle it would be killed by the signal
    // and reported as a crash, so the NormalExit check below also tests an orderly shutdown.
    tarnel.terminate();
    EXPECT_TRUE(tarnel.waitForFinished(20000));
    // Read after the program has ended, so the messages are complete.
    const QString errors = QString::fromUtf8(tarnel.readAllStandardError());
    const QString output = QString::fromUtf8(tarnel.readAllStandardOutput());
    EXPECT_GT(stored, 0) << output.toStdString() << errors.toStdString();
    // The samples prove that the login worked; the marker proves that it went through this
    // prefix's helper.
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_FALSE(errors.contains(QStringLiteral("password helper"))) << errors.toStdString();
    EXPECT_EQ(tarnel.exitStatus(), QProcess::NormalExit);

    // The keychain is not part of the temporary directories, so the entry is overwritten with an
    // empty set here.
    runTask(SSHPasswords::save({}, server.id));
}
