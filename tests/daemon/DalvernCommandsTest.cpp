// The daemon service's commands and how it reads their answers, over a
// recording command runner: detection, the privilege probe, the privileged
// wrapper and sudo's failures, section cutting, and the install, upgrade and
// removal steps with their log lines.

#include "RecordingRunner.h"
#include "LocalShellRunner.h"

#include "daemon/DalvernService.h"
#include "model/Resources.h"
#include "ssh/SSHError.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Holds a space, a dollar pair and both kinds of quotes, so a command or log line that quoted the
// password wrongly, or carried it at all, would show up when the tests search for it.
const QString password = QStringLiteral("s3cret pa$$ 'w\"rd");

// Each test gets a fresh fixture and so an empty call list. A test sets m_runner.answer, runs a
// service method, then compares the recorded calls and the log.
class DalvernCommands : public ::testing::Test {
protected:
    // Tests replace m_runner.answer after the service is built and the new answer takes effect, so
    // one service can serve a whole table of cases. With no folder given, the scripts come from
    // the application's own resources.
    DalvernService makeService(const QString& resourceFolder = {})
    {
        DalvernService::Options options;
        options.runner = m_runner.runner();
        options.resourceFolder = resourceFolder;
        return DalvernService(SSHService::shared(), options);
    }

    // The user name matters: the sudo error tests expect "deploy" in the error even when the
    // remote text names somebody else.
    Server server() const
    {
        Server s = Server::makeNew();
        s.name = QStringLiteral("web");
        s.username = QStringLiteral("deploy");
        return s;
    }

    // Keeps the order of the calls, which the tests rely on when they pick the first, the last or
    // the third command.
    QStringList commands() const
    {
        QStringList list;
        for (const RunnerCall& call : m_runner.calls)
            list.append(call.command);
        return list;
    }

    // Lives as long as the fixture, so it outlasts the services, which are locals of the test
    // bodies.
    RecordingRunner m_runner;
};

// Puts a section between the two marks that detection looks for. Cases that need a missing or
// misplaced mark write their text out by hand instead.
QString detectOutput(const QString& section)
{
    return QStringLiteral("===DALVERN_DETECT===\n") + section + QStringLiteral("\n===END===");
}

} // namespace

TEST_F(DalvernCommands, DetectionReadsTheMarkedSection)
{
    // Stands for "installed, but no collection time known", which differs from not being
    // installed.
    const std::optional<QDateTime> none;
    const QDateTime collected = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    // The first line is the version, the next line with text the time, both trimmed: "
    // 1800000000.5 " gives the second plus 500 ms, and a blank line between the two is skipped. A
    // time that is no number is dropped while the version stays. An empty section means not
    // installed, but an end mark that is absent or stands before the start means unknown, because
    // a cut-off answer proves nothing about the server.
    const struct {
        QString output;
        DalvernStatus status;
    } cases[] = {
        { detectOutput(QStringLiteral("NOT_INSTALLED")), DalvernStatus::notInstalled() },
        { detectOutput(QStringLiteral("\n\n")), DalvernStatus::notInstalled() },
        { detectOutput(QStringLiteral("8\n1800000000")), DalvernStatus::installed(QStringLiteral("8"), collected) },
        { detectOutput(QStringLiteral(" 8 \n 1800000000.5 ")),
            DalvernStatus::installed(QStringLiteral("8"), collected.addMSecs(500)) },
        { detectOutput(QStringLiteral("8")), DalvernStatus::installed(QStringLiteral("8"), none) },
        { detectOutput(QStringLiteral("8\nsoon")), DalvernStatus::installed(QStringLiteral("8"), none) },
        { detectOutput(QStringLiteral("8\n\n1800000000\nmore")), DalvernStatus::installed(QStringLiteral("8"), collected) },
        // A database without a version key answers "0" with its newest second.
        { detectOutput(QStringLiteral("0\n1800000000")), DalvernStatus::installed(QStringLiteral("0"), collected) },
        { QStringLiteral("Welcome!\n") + detectOutput(QStringLiteral("8\n1800000000")),
            DalvernStatus::installed(QStringLiteral("8"), collected) },
        // Another account's folder, and a lock the daemon could not clear.
        { detectOutput(QStringLiteral("OTHER_ACCOUNT alice")), DalvernStatus::otherAccount(QStringLiteral("alice")) },
        { detectOutput(QStringLiteral("8\n1800000000\nLOCK retention.lock belongs to root and cannot be cleared")),
            DalvernStatus::installed(QStringLiteral("8"), collected, QStringLiteral("retention.lock belongs to root and cannot be cleared")) },
        { QStringLiteral("===DALVERN_DETECT===\n8\n1800000000\n"), DalvernStatus::unknown() },
        { QStringLiteral("===END===\n===DALVERN_DETECT===\n8\n"), DalvernStatus::unknown() },
        { QString(), DalvernStatus::unknown() },
    };
    DalvernService service = makeService();
    for (const auto& c : cases) {
        // Captures the loop variable by reference, which holds because runTask finishes the
        // detection before the next case begins.
        m_runner.answer = [&](const QString&) { return c.output; };
        EXPECT_EQ(runTask(service.detectStatus(server())), c.status) << c.output.toStdString();
    }
    // Detection turns a failed connection into the unknown status and does not pass the error on,
    // unlike the privilege probe, which lets it through.
    m_runner.answer = [](const QString&) -> QString { throw SSHError::commandFailed(255, QStringLiteral("refused")); };
    EXPECT_EQ(runTask(service.detectStatus(server())), DalvernStatus::unknown());
    // Detection sets no timeout of its own and sends nothing on standard input, whereas a
    // privileged run asks for 300 seconds.
    EXPECT_FALSE(m_runner.calls.last().timeout);
    EXPECT_FALSE(m_runner.calls.last().stdinData);
}

// The detection's own SQL against real databases: one sqlite3 call that waits
// for a locked database, "0" when no version key is stored, and a database
// without the collector's script (a removal that kept the data) not installed.
TEST(DalvernDetectionSql, WaitsForABusyDatabaseAndFallsBackToZero)
{
    QTemporaryDir folder;
    const QString db = folder.filePath(QStringLiteral("stats.db"));
    DalvernService::Options options;
    // The command really runs in a local shell here, so its quoting and its SQL are tested
    // together with the parsing.
    options.runner = localShellRunner();
    options.remoteDir = folder.path();
    options.dbPath = db;
    const DalvernService service(SSHService::shared(), options);
    EXPECT_EQ(service.detectCommand().count(QStringLiteral("sqlite3 ")), 1);

    // The folder is still empty: no database and no collector script.
    EXPECT_EQ(runTask(service.detectStatus(Server::makeNew())), DalvernStatus::notInstalled());
    // Waits for the tool to exit, so that the next detection sees the change and does not meet
    // this process's own lock.
    const auto sqlite = [&](const QString& sql) {
        QProcess process;
        process.start(QStringLiteral("sqlite3"), { db, sql });
        process.waitForFinished();
    };
    // The meta table exists but is empty, so the version has to fall back, while the one metrics
    // row supplies the newest time.
    sqlite(QStringLiteral("CREATE TABLE meta(key PRIMARY KEY, value); CREATE TABLE system_metrics(ts INTEGER PRIMARY KEY);"
                          " INSERT INTO system_metrics VALUES (1800000000);"));
    EXPECT_EQ(runTask(service.detectStatus(Server::makeNew())), DalvernStatus::notInstalled());
    // An empty file is enough, since this test changes nothing else between "not installed" and
    // "installed": the script's presence counts, not its content.
    QFile collector(folder.filePath(QStringLiteral("collect.sh")));
    ASSERT_TRUE(collector.open(QIODevice::WriteOnly));
    collector.close();
    EXPECT_EQ(runTask(service.detectStatus(Server::makeNew())),
        DalvernStatus::installed(QStringLiteral("0"), QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC)));
    // With no daemon_version stored, schema_version serves as the version.
    sqlite(QStringLiteral("INSERT INTO meta VALUES ('schema_version', '7');"));
    EXPECT_EQ(runTask(service.detectStatus(Server::makeNew())).version, QStringLiteral("7"));
    // Both keys are stored now, 7 and 8, and daemon_version wins.
    sqlite(QStringLiteral("INSERT INTO meta VALUES ('daemon_version', '8');"));
    EXPECT_EQ(runTask(service.detectStatus(Server::makeNew())).version, QStringLiteral("8"));

    // A writer holds the database locked for a second; detection waits.
    QProcess holder;
    // The SELECT after BEGIN EXCLUSIVE gives the holder something to print, and the test waits for
    // output before it detects. Without that wait, detection could finish before the lock was
    // taken and the check would pass without testing anything. The sleep keeps the transaction
    // open until COMMIT releases it.
    holder.start(QStringLiteral("sh"), { QStringLiteral("-c"),
        QStringLiteral("{ echo 'PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT 1;'; sleep 1; echo 'COMMIT;'; } | sqlite3 '%1'").arg(db) });
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    EXPECT_EQ(runTask(service.detectStatus(Server::makeNew())).version, QStringLiteral("8"));
    // Lets the holder end by itself before its QProcess, and after it the temporary folder, is
    // destroyed.
    holder.waitForFinished();
}

TEST_F(DalvernCommands, ProbeTakesTheLastLine)
{
    // Login banners may come before the answer, so only the last line with text counts: PASSWORD
    // beats the NOPASSWD above it, and the closing line break does not make an empty last line.
    // Trailing blanks are ignored but case is not, so "password" is unknown, and an unknown or
    // empty answer falls to noSudo, the level that promises least.
    const struct {
        QString output;
        PrivilegeLevel level;
    } cases[] = {
        { QStringLiteral("ROOT"), PrivilegeLevel::root },
        { QStringLiteral("ROOT  \t"), PrivilegeLevel::root },
        { QStringLiteral("NOPASSWD"), PrivilegeLevel::passwordless },
        { QStringLiteral("Last login: today\nNOPASSWD\nPASSWORD\n"), PrivilegeLevel::password },
        { QStringLiteral("NOSUDO"), PrivilegeLevel::noSudo },
        { QStringLiteral("password"), PrivilegeLevel::noSudo },
        { QString(), PrivilegeLevel::noSudo },
    };
    DalvernService service = makeService();
    for (const auto& c : cases) {
        m_runner.answer = [&](const QString&) { return c.output; };
        EXPECT_EQ(runTask(service.detectPrivilege(server())), c.level) << c.output.toStdString();
    }
    EXPECT_EQ(m_runner.calls.last().command, DalvernService::privilegeProbeCommand());
    // A failed connection must not look like an account without sudo, so the error reaches the
    // caller unchanged.
    m_runner.answer = [](const QString&) -> QString { throw SSHError::missingPassword(QStringLiteral("server")); };
    EXPECT_THROW(runTask(service.detectPrivilege(server())), SSHError);
}

TEST_F(DalvernCommands, PrivilegedWrapperPerForm)
{
    // LC_ALL=C keeps sudo's messages in English, which the failure matching depends on. RUN_AS is
    // filled in by the login shell before sudo starts; worked out inside sudo, it would name root.
    const QString wrapper = QStringLiteral("LC_ALL=C; export LC_ALL; RUN_AS=\"$(id -un)\"; ");
    // With -n sudo fails at once where it would otherwise ask and hang. With -S it reads the
    // password as one line from standard input, hence the added line break, and -p '' keeps the
    // prompt out of the output. With -k it ignores a remembered login and so always takes that
    // line; otherwise the password would be left over for the command to read.
    const struct {
        SudoMode mode;
        QString command;
        std::optional<QByteArray> stdinData;
    } cases[] = {
        { SudoMode::root(), wrapper + QStringLiteral("id -u"), std::nullopt },
        { SudoMode::passwordless(), wrapper + QStringLiteral("sudo -n id -u"), std::nullopt },
        { SudoMode::password(password), wrapper + QStringLiteral("sudo -k -S -p '' id -u"), password.toUtf8() + '\n' },
    };
    DalvernService service = makeService();
    m_runner.answer = [](const QString&) { return QStringLiteral("0"); };
    for (const auto& c : cases) {
        EXPECT_EQ(runTask(service.runPrivileged(QStringLiteral("id -u"), c.mode, server())), QStringLiteral("0"));
        EXPECT_EQ(m_runner.calls.last().command, c.command);
        EXPECT_EQ(m_runner.calls.last().stdinData, c.stdinData);
        EXPECT_EQ(m_runner.calls.last().timeout, std::optional<double>(300));
        // The password may travel on standard input only, because a command line can be seen in
        // the server's process list.
        EXPECT_FALSE(c.command.contains(password));
    }
}

TEST_F(DalvernCommands, SudoFailuresAreToldApart)
{
    const QString user = QStringLiteral("deploy");
    // Case is ignored, and a rejected password is looked for before missing rights: the row with
    // both "incorrect password attempts" and "not in the sudoers file" gives sudoRejected. "Sorry"
    // alone decides nothing, since it opens three different failures. The user in the error is the
    // one passed in, not the "x" of the text. Text that sudo did not write gives no value, so the
    // caller can keep the original error.
    const struct {
        QString errorOutput;
        std::optional<DalvernError> error;
    } cases[] = {
        { QStringLiteral("Sorry, try again.\nsudo: 1 INCORRECT Password attempt"), DalvernError::sudoRejected() },
        { QStringLiteral("sudo: no password was provided"), DalvernError::sudoRejected() },
        { QStringLiteral("deploy is not in the sudoers file."), DalvernError::sudoNotPermitted(user) },
        { QStringLiteral("Sorry, user deploy is not allowed to execute '/bin/sh' as root"), DalvernError::sudoNotPermitted(user) },
        { QStringLiteral("sudo: a terminal is required to read the password"), DalvernError::sudoNeedsTTY(user) },
        { QStringLiteral("sudo: sorry, you must have a tty to run sudo"), DalvernError::sudoNeedsTTY(user) },
        { QStringLiteral("3 incorrect password attempts; x is not in the sudoers file"), DalvernError::sudoRejected() },
        { QStringLiteral("sqlite3: not found"), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DalvernService::classifySudoFailure(c.errorOutput, user), c.error) << c.errorOutput.toStdString();
    EXPECT_EQ(DalvernError::sudoNotPermitted(user).errorDescription(),
        QStringLiteral("deploy isn't allowed to use sudo on this server. Sign in as root, or give the account sudo rights."));
    EXPECT_EQ(DalvernError::cancelled().errorDescription(), QStringLiteral("Cancelled \u2014 nothing was changed on the server."));

    // A failing privileged run, in every form, names the configured user.
    DalvernService service = makeService();
    // Root mode is included although it runs no sudo: the error text is classified the same way
    // whatever the form.
    for (const SudoMode& mode : { SudoMode::root(), SudoMode::passwordless(), SudoMode::password(password) }) {
        m_runner.answer = [](const QString&) -> QString {
            throw SSHError::commandFailed(1, QStringLiteral("someone is not in the sudoers file."));
        };
        try {
            runTask(service.runPrivileged(QStringLiteral("true"), mode, server()));
            // Reached only if nothing was thrown. The try block is used in place of EXPECT_THROW
            // because the error's content has to be compared too.
            ADD_FAILURE() << "no error";
        } catch (const DalvernError& error) {
            EXPECT_EQ(error, DalvernError::sudoNotPermitted(user));
        }
    }
    // Output that is not recognised as a sudo failure leaves the SSH error as it was, with its
    // exit code and text, so the script's own message is kept.
    m_runner.answer = [](const QString&) -> QString { throw SSHError::commandFailed(3, QStringLiteral("dalvern: no\n")); };
    try {
        runTask(service.runPrivileged(QStringLiteral("true"), SudoMode::passwordless(), server()));
        ADD_FAILURE() << "no error";
    } catch (const SSHError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Command failed (exit 3): dalvern: no\n"));
    }
}

TEST(DalvernSections, ExtractSection)
{
    const QString start = QStringLiteral("===A===");
    const QString end = QStringLiteral("===END===");
    // The section runs from the first start mark to the first end mark after it, and is trimmed.
    // An end mark before the start is passed over, and a second start mark inside stays as plain
    // text. A missing mark gives the same empty result as an empty section, so a caller that must
    // tell the two apart, as detection does, cannot go by this result alone.
    const struct {
        QString text;
        QString section;
    } cases[] = {
        { QStringLiteral("x ===A===\n one\ntwo \n===END=== y"), QStringLiteral("one\ntwo") },
        { QStringLiteral("===A======END==="), QString() },
        { QStringLiteral("===END===\n===A===\nrows"), QString() },
        { QStringLiteral("===END===\n===A===\nrows\n===END==="), QStringLiteral("rows") },
        { QStringLiteral("rows\n===END==="), QString() },
        { QStringLiteral("===A===\na\n===A===\nb\n===END==="), QStringLiteral("a\n===A===\nb") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DalvernService::extractSection(c.text, start, end), c.section) << c.text.toStdString();
}

TEST_F(DalvernCommands, InstallerFloorsAndSuccessMark)
{
    DalvernService service = makeService();
    // Values under the floors are raised: interval 5 to 10, days 0 to 1, size 3 to 10. The next
    // call lies above all three and passes unchanged. RUN_AS stays a quoted variable, to be
    // expanded by the remote shell that the wrapper set it in.
    EXPECT_EQ(service.installerArguments(5, 0, 3),
        QStringLiteral("--dir /opt/dalvern --interval 10 --max-days 1 --max-size 10 --run-as \"$RUN_AS\""));
    EXPECT_EQ(service.installerArguments(60, 30, 100),
        QStringLiteral("--dir /opt/dalvern --interval 60 --max-days 30 --max-size 100 --run-as \"$RUN_AS\""));
    // Root runs its own copy of the staged installer, checked against this build's file.
    QFile installer(resources::path(QStringLiteral("daemon/install.sh")));
    ASSERT_TRUE(installer.open(QIODevice::ReadOnly));
    // The command carries the SHA-256 of the bundled installer, so changing install.sh also
    // changes the command, and this test works the sum out from the file and not from a fixed
    // value.
    const QString command = service.installerCommand(60, 30, 100);
    EXPECT_TRUE(command.contains(QStringLiteral("install.sh=")
        + QString::fromLatin1(QCryptographicHash::hash(installer.readAll(), QCryptographicHash::Sha256).toHex())));
    EXPECT_TRUE(command.endsWith(QStringLiteral("' install.sh ") + service.installerArguments(60, 30, 100)));
    EXPECT_TRUE(command.contains(QLatin1String(" sh /opt/dalvern/.staging '")));

    // Success is read from the words "dalvern installed" anywhere in the output, in exactly that
    // case. A command that returns without them counts as failed, even though the runner reported
    // no error.
    const struct {
        QString output;
        bool installed;
    } cases[] = {
        { QStringLiteral("warning: no cron\nthe dalvern installed fine"), true },
        { QStringLiteral("Dalvern installed"), false },
        { QString(), false },
    };
    for (const auto& c : cases) {
        // The fixture's list would otherwise still hold the previous case's calls, and the count
        // of one below would be wrong.
        m_runner.calls.clear();
        QStringList log;
        // The stamp command does not contain "install.sh", so it gets an empty answer, which
        // counts as success.
        m_runner.answer = [&](const QString& command) { return command.contains(QLatin1String("install.sh")) ? c.output : QString(); };
        try {
            runTask(service.runInstaller(5, 0, 3, SudoMode::passwordless(), server(), [&](const QString& line) { log.append(line); }));
            EXPECT_TRUE(c.installed);
            // The stamp is the bare command, without the wrapper or sudo, although the installer
            // just ran with sudo.
            EXPECT_EQ(commands().last(), service.stampCommand());
            EXPECT_EQ(log.last(), QStringLiteral("Version set to 8"));
        } catch (const DalvernError& error) {
            EXPECT_FALSE(c.installed);
            // The error carries the installer's whole output, and the same output is logged before
            // the throw, even when it is empty.
            EXPECT_EQ(error, DalvernError::installFailed(c.output));
            EXPECT_EQ(m_runner.calls.size(), 1); // never stamped
            EXPECT_EQ(log.last(), c.output);
        }
        // Holds for success and failure alike, since the echo is logged before the run. It shows a
        // short readable form, not the long command that is really sent.
        EXPECT_EQ(log.first(),
            QStringLiteral("$ sudo -n sh install.sh --dir /opt/dalvern --interval 10 --max-days 1 --max-size 10 --run-as \"$RUN_AS\""));
    }
}

TEST_F(DalvernCommands, FailedStampIsReportedNotLoggedAsDone)
{
    DalvernService service = makeService();
    // With -bail sqlite3 stops at the first failing statement, and the timeout lets it wait up to
    // 5000 ms for a database the collector has locked.
    EXPECT_TRUE(service.stampCommand().startsWith(QStringLiteral("sqlite3 -bail -cmd '.timeout 5000' /opt/dalvern/stats.db ")));
    // Only the stamp starts with "sqlite3"; the installer's command starts with the wrapper and so
    // succeeds.
    m_runner.answer = [](const QString& command) -> QString {
        if (command.startsWith(QLatin1String("sqlite3")))
            throw SSHError::commandFailed(1, QStringLiteral("Error: attempt to write a readonly database\n"));
        return QStringLiteral("dalvern installed");
    };
    QStringList log;
    // The failure is logged first and then thrown on, so the log explains it and the caller still
    // learns that the install did not complete.
    EXPECT_THROW(runTask(service.runInstaller(60, 30, 100, SudoMode::root(), server(), [&](const QString& line) { log.append(line); })),
        SSHError);
    EXPECT_EQ(log.last(), QStringLiteral("FAILED: Command failed (exit 1): Error: attempt to write a readonly database\n"));
    EXPECT_FALSE(log.contains(QStringLiteral("Version set to 8")));
}

TEST(DalvernConfig, ReadsKeyValueLines)
{
    // Defaults are 60, 30 and 100. Blanks around key and value are dropped, unknown or lower-case
    // keys ignored, and the value is everything after the first "=", so "10=10" is no number. The
    // last line for a key decides even if unreadable: 90 followed by "x" gives 60, not 90. No
    // floors apply here: 5 and -3 come back as read, and installerArguments raises them later.
    const struct {
        QString output;
        DalvernService::Config config;
    } cases[] = {
        { QStringLiteral("INTERVAL=120\nMAX_DAYS=abc\nMAX_SIZE_MB = 250\nFOO=1\nX=1=2"), { 120, 30, 250 } },
        { QStringLiteral("INTERVAL=5\nMAX_DAYS=+7\nMAX_SIZE_MB=-3"), { 5, 7, -3 } },
        { QStringLiteral("INTERVAL=\nINTERVAL=90\nMAX_DAYS=1.5\nMAX_SIZE_MB=10=10"), { 90, 30, 100 } },
        { QStringLiteral("INTERVAL=90\nINTERVAL=x\ninterval=30"), { 60, 30, 100 } },
        { QString(), { 60, 30, 100 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DalvernService::parseConfig(c.output), c.config) << c.output.toStdString();
}

TEST_F(DalvernCommands, UpgradeLogsItsStepsAndKeepsTheSettings)
{
    DalvernService service = makeService();
    // "uninstall.sh" contains "install.sh" as well, so the uploads of both scripts also get the
    // installer's answer. It does not reach the log: the expected list has that line once.
    m_runner.answer = [&](const QString& command) {
        if (command == service.readConfigCommand())
            return QStringLiteral("INTERVAL=5\nMAX_DAYS=30\nMAX_SIZE_MB=100");
        if (command.contains(QLatin1String("install.sh")))
            return QStringLiteral("dalvern installed");
        return QString();
    };
    QStringList log;
    runTask(service.updateDaemon(server(), SudoMode::passwordless(), [&](const QString& line) { log.append(line); }));
    // The order is part of the contract: the folder must exist before the uploads, and the old
    // settings are read before the installer runs, which receives them as arguments. The interval
    // is logged as the stored 5 but installed as 10, because the floor is applied only when the
    // arguments are built.
    const QStringList expected {
        QStringLiteral("$ sudo -n mkdir -p /opt/dalvern"),
        QStringLiteral("Reading existing config..."),
        QStringLiteral("Config: interval=5 maxDays=30 maxSize=100"),
        QStringLiteral("Uploading scripts..."),
        QStringLiteral("  Uploading collect.sh..."),
        QStringLiteral("  Uploading schema.sql..."),
        QStringLiteral("  Uploading retention.sh..."),
        QStringLiteral("  Uploading retention.sql..."),
        QStringLiteral("  Uploading install.sh..."),
        QStringLiteral("  Uploading uninstall.sh..."),
        QStringLiteral("$ sudo -n sh install.sh --dir /opt/dalvern --interval 10 --max-days 30 --max-size 100 --run-as \"$RUN_AS\""),
        QStringLiteral("dalvern installed"),
        QStringLiteral("Version set to 8"),
    };
    EXPECT_EQ(log, expected);
    // The folder command leaves standard input alone, goes down from / only
    // through folders no other account can change, sets a folder of another
    // account aside for a new one of root's, takes a folder of root's that
    // is not the user's for root alone and hands the user the staging
    // folder alone, each where the shell stands in it, but not what is in
    // it.
    EXPECT_EQ(commands().first(), DalvernService::privilegedCommand(service.folderCommand(), SudoMode::passwordless()));
    // The script sits in single quotes, so it may hold none itself, and awk's programs use double
    // quotes with escaped dollars. safe climbs from the current folder to / and reads mode and
    // owner: "drwxrwxr-x 0" is refused, while "drwxrwxrwt 0" passes for its sticky bit, though a
    // parent like that is then refused unless the user is root. After each important cd, pwd -P
    // must give the expected path, so a link or a swapped folder stops the script. A set-aside
    // name already taken gets -1, -2 and so on.
    EXPECT_EQ(service.folderCommand(),
        QStringLiteral("sh -c 'exec </dev/null; u=$(id -u \"$1\") || exit 1; d=/opt/dalvern;"
                       " refuse() { echo \"dalvern: refusing to use $d: $*\" >&2; exit 1; };"
                       " state() { ls -ldn \"$1\" 2>/dev/null | awk \"NR == 1 { print \\$1, \\$3 }\"; };"
                       " safe() { h=$(pwd -P) || exit 1; while :; do f=${h:-/}; m=$(state \"$f\");"
                       " case $m in d????w*\" 0\" | d???????w*\" 0\") case $m in d????????[tT]*) ;; *) m=writable ;; esac ;; esac;"
                       " case $m in d*\" 0\") ;; *) refuse \"$f can be changed by another account than root; make $f owned by root"
                       " and writable by root alone, or choose a folder whose parents are\" ;; esac;"
                       " [ -n \"$h\" ] || return 0; h=${h%/*}; done; };"
                       " cd / || exit 1; r=${d#/}; while [ \"${r#*/}\" != \"$r\" ]; do c=${r%%/*}; r=${r#*/};"
                       " if [ -n \"$c\" ] && [ ! -e \"$c\" ] && [ ! -L \"$c\" ]; then safe; mkdir -m 0755 -- \"$c\" || exit 1; fi;"
                       " [ -z \"$c\" ] || cd -- \"$c\" || exit 1; done;"
                       " safe; p=$(pwd -P) && b=$r && [ -n \"$b\" ] || exit 1; d=${p%/}/$b;"
                       " case $(state .) in d????w* | d???????w*) [ \"$u\" = 0 ] || refuse \"other accounts can write $p, so only a"
                       " folder owned by root for a collector run by root may be there; choose a folder whose parents are owned by"
                       " root and writable by root alone\" ;; esac;"
                       " [ -e \"$b\" ] || [ -L \"$b\" ] || mkdir -- \"$b\" || exit 1;"
                       " cd -- \"$b\" && [ \"$(pwd -P)\" = \"$d\" ] || exit 1;"
                       " o=$(ls -ldn . | awk \"NR == 1 { print \\$3 }\") || exit 1;"
                       " if [ \"$o\" != \"$u\" ] && [ \"$o\" != 0 ]; then"
                       " cd \"$p\" && [ \"$(pwd -P)\" = \"$p\" ] && [ -d \"$b\" ] && [ ! -L \"$b\" ] || exit 1;"
                       " n=$(awk -F: -v i=\"$o\" \"\\$3 == i { print \\$1; exit }\" /etc/passwd); case $n in"
                       " \"\" | *[!A-Za-z0-9_.-]*) n=$o ;; esac; a=$b.previous-$n-$(date +%Y%m%d%H%M%S); s=$a; k=0;"
                       " while [ -e \"$a\" ] || [ -L \"$a\" ]; do k=$((k + 1)); a=$s-$k; done;"
                       " mv -T -- \"$b\" \"$a\" && mkdir -m 0700 -- \"$b\" && cd -- \"$b\" && [ \"$(pwd -P)\" = \"$d\" ]"
                       " && [ -O . ] && [ -z \"$(ls -A)\" ] || exit 1;"
                       " { [ \"$u\" = 0 ] || chmod 0711 .; } && rm -f .previous-owner && (set -C; echo \"$o\" > .previous-owner) || exit 1;"
                       " echo \"$d belonged to $n, so it was kept for $n as ${p%/}/$a and a new folder was made\";"
                       " elif [ \"$o\" != \"$u\" ]; then chown 0:0 . && chmod go-w . || exit 1; fi;"
                       " if [ -L .staging ] || { [ -e .staging ] && [ ! -d .staging ]; }; then rm -f .staging; fi;"
                       " [ -d .staging ] || mkdir -m 0700 .staging;"
                       " cd .staging && [ \"$(pwd -P)\" = \"$d/.staging\" ] && chown \"$1\" . && chmod 0700 .' sh \"$RUN_AS\""));
    // Each upload is the file itself, decoded into the staging folder beside
    // its name (whatever stood there removed first) and renamed into place.
    QFile collect(resources::path(QStringLiteral("daemon/collect.sh")));
    ASSERT_TRUE(collect.open(QIODevice::ReadOnly));
    // The third command, after the folder step and the reading of the settings. Base64 contains no
    // quotes, so a script with any content fits between single quotes. The rename happens only if
    // decoding succeeded, so the final name never holds half a file.
    EXPECT_EQ(commands()[2], QStringLiteral("umask 077; mkdir -p /opt/dalvern/.staging && rm -f /opt/dalvern/.staging/collect.sh.new"
                                            " && printf '%s' '")
            + QString::fromLatin1(collect.readAll().toBase64())
            + QStringLiteral("' | base64 -d > /opt/dalvern/.staging/collect.sh.new && mv -f /opt/dalvern/.staging/collect.sh.new"
                             " /opt/dalvern/.staging/collect.sh"));
}

TEST_F(DalvernCommands, PasswordFormEchoesThePrefixButNeverThePassword)
{
    DalvernService service = makeService();
    m_runner.answer = [](const QString& command) {
        return command.contains(QLatin1String("install.sh")) ? QStringLiteral("dalvern installed") : QString();
    };
    QStringList log;
    const auto record = [&](const QString& line) { log.append(line); };
    // Three runs on one log: an upgrade, a removal that keeps the data and a full removal.
    runTask(service.updateDaemon(server(), SudoMode::password(password), record));
    runTask(service.uninstallDaemon(server(), true, SudoMode::password(password), record));
    runTask(service.uninstallDaemon(server(), false, SudoMode::password(password), record));
    QStringList echoes;
    for (const QString& line : log) {
        // Looks for a fragment without quotes, because shell quoting would alter the quotes in the
        // password and a search for the whole of it could then miss it.
        EXPECT_FALSE(line.contains(QLatin1String("pa$$"))) << line.toStdString();
        if (line.startsWith(QLatin1String("$ ")))
            echoes.append(line);
    }
    for (const RunnerCall& call : m_runner.calls)
        EXPECT_FALSE(call.command.contains(QLatin1String("pa$$")));
    const QString prefix = QStringLiteral("$ sudo -k -S -p '' ");
    // Two echoes for each of the three runs; a removal's uninstall command is its second, hence
    // positions 3 and 5. ASSERT stops here on a wrong count, before those positions are read.
    ASSERT_EQ(echoes.size(), 6);
    for (const QString& echo : echoes)
        EXPECT_TRUE(echo.startsWith(prefix)) << echo.toStdString();
    EXPECT_EQ(echoes[3], prefix + QStringLiteral("sh uninstall.sh --dir /opt/dalvern --keep-data --run-as \"$RUN_AS\""));
    EXPECT_EQ(echoes[5], prefix + QStringLiteral("sh uninstall.sh --dir /opt/dalvern --run-as \"$RUN_AS\""));
    EXPECT_TRUE(log.contains(QStringLiteral("Uploading uninstall script...")));
}

TEST_F(DalvernCommands, FolderStepLogsItsOutputOnlyWhenThereIsOne)
{
    DalvernService service = makeService();
    QStringList log;
    runTask(service.prepareRemoteDirectory(server(), SudoMode::root(), [&](const QString& line) { log.append(line); }));
    // With no answer set, the step has no output and logs its echo alone, not an empty line. Root
    // mode shows no sudo prefix.
    EXPECT_EQ(log, QStringList { QStringLiteral("$ mkdir -p /opt/dalvern") });
    m_runner.answer = [](const QString&) { return QStringLiteral("chown: changing ownership"); };
    runTask(service.prepareRemoteDirectory(server(), SudoMode::root(), [&](const QString& line) { log.append(line); }));
    EXPECT_EQ(log.last(), QStringLiteral("chown: changing ownership"));
}

TEST_F(DalvernCommands, MissingFourthFileStopsTheUploads)
{
    QTemporaryDir resources;
    // Copies every script but retention.sql, directly into the folder without a "daemon" level,
    // which is where the service looks when it is given a folder. A failed copy ends the test, as
    // a different file would then be the missing one.
    for (const char* name : { "collect.sh", "schema.sql", "retention.sh", "install.sh", "uninstall.sh" })
        ASSERT_TRUE(QFile::copy(resources::path(QStringLiteral("daemon/") + QLatin1String(name)),
            resources.filePath(QLatin1String(name))));
    DalvernService service = makeService(resources.path());
    QStringList log;
    try {
        runTask(service.uploadBundledScripts(server(), [&](const QString& line) { log.append(line); }));
        ADD_FAILURE() << "no error";
    } catch (const DalvernError& error) {
        EXPECT_EQ(error, DalvernError::resourceNotFound(QStringLiteral("retention.sql")));
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Bundled resource not found: retention.sql"));
    }
    // One line for each file tried, the missing one included, since its line is logged before the
    // file is opened.
    EXPECT_EQ(log.size(), 4);
    EXPECT_EQ(log.last(), QStringLiteral("  Uploading retention.sql..."));
    // The files are read one at a time, so the three before the gap have already been sent when
    // the error comes, and the two installer scripts after it are not.
    EXPECT_EQ(m_runner.calls.size(), 3);
}
