/*
 * Runs the service against a temporary folder and checks what reaches the disk and what comes
 * back. Saves go through one service, and a second one on the same folder often does the loading,
 * so the result can come only from the files. Each file is loaded separately: a failure leaves its
 * value empty and adds an error, while a file that does not exist only leaves its value empty.
 * Other tests cover private modes, the copy kept of an unreadable file, failed saves that leave
 * the old file in place, and paths that are not regular files.
 */
#include "model/PersistenceService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PersistenceServiceTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // Puts bytes on disk without the service, for content it would never write itself. The file is
    // closed, and so flushed, when the function returns, before any load.
    void writeRaw(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static mode_t modeOf(const QString& file)
    {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        return info.st_mode & 0777;
    }

    // The copies carry a varying suffix after ".unreadable-", so they are found by pattern.
    // QDir::Files leaves folders out.
    QStringList unreadableCopies(const QString& name) const
    {
        return QDir(m_dir.path()).entryList({ name + QStringLiteral(".unreadable-*") }, QDir::Files);
    }

    QTemporaryDir m_dir;
    // Must stay below m_dir: members are initialised in order of declaration, and this one needs
    // the folder's path.
    PersistenceService m_service { m_dir.path() };
};

Server someServer()
{
    Server server = Server::makeNew();
    server.name = QStringLiteral("web");
    server.hostname = QStringLiteral("web.example.net");
    return server;
}

} // namespace

TEST_F(PersistenceServiceTest, FirstStartFindsNothing)
{
    const auto loaded = m_service.load();
    // An empty optional means "never stored", which callers can tell from a stored empty list.
    EXPECT_FALSE(loaded.servers);
    EXPECT_FALSE(loaded.groups);
    EXPECT_FALSE(loaded.settings);
    EXPECT_FALSE(loaded.alerts);
    EXPECT_TRUE(loaded.errors.isEmpty());
}

TEST_F(PersistenceServiceTest, SavedFilesReadBackEqualAndPrivate)
{
    const QList<Server> servers = { someServer(), someServer() };
    const QList<ServerGroup> groups = { { QUuid::createUuid(), QStringLiteral("prod"), 1 } };
    AppSettings settings = AppSettings::defaults();
    settings.soundAlertsEnabled = false;
    // The 999 ms are there to show that saving cuts to the whole second and does not round up. The
    // empty server name and message must survive as well.
    MonitorAlert alert = MonitorAlert::raise(servers[0].id, QString(), AlertSeverity::critical, AlertCategory::disk,
        QString(), QDateTime::fromMSecsSinceEpoch(1700000000999, Qt::UTC));
    alert.isRead = true;

    // Wider permissions before a save must not survive it.
    writeRaw(PersistenceService::serversFile, "[]");
    // Sets mode 0644. A save that wrote into the existing file and kept its mode would fail the
    // 0600 check below.
    QFile::setPermissions(path(PersistenceService::serversFile), QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    m_service.saveServers(servers);
    m_service.saveServerGroups(groups);
    m_service.saveSettings(settings);
    m_service.saveAlerts({ alert });
    for (const QString& name : { PersistenceService::serversFile, PersistenceService::groupsFile,
             PersistenceService::settingsFile, PersistenceService::alertsFile })
        EXPECT_EQ(modeOf(path(name)), mode_t(0600)) << name.toStdString();

    // A new service has nothing in memory from the saves.
    const auto loaded = PersistenceService(m_dir.path()).load();
    EXPECT_EQ(loaded.servers, servers);
    EXPECT_EQ(loaded.groups, groups);
    EXPECT_EQ(loaded.settings, settings);
    ASSERT_TRUE(loaded.alerts);
    ASSERT_EQ(loaded.alerts->size(), 1);
    // Compared field by field, because the stored timestamp has lost its milliseconds and differs
    // from the original's.
    const MonitorAlert back = loaded.alerts->first();
    EXPECT_EQ(back.id, alert.id);
    EXPECT_TRUE(back.isRead);
    EXPECT_EQ(back.timestamp.toSecsSinceEpoch(), 1700000000); // whole seconds only
    EXPECT_EQ(back.severity, AlertSeverity::critical);
}

TEST_F(PersistenceServiceTest, EachFileLoadsOnItsOwn)
{
    m_service.saveServerGroups({ { QUuid::createUuid(), QStringLiteral("prod"), 1 } });
    writeRaw(PersistenceService::serversFile, "[{\"id\": ");   // not JSON
    writeRaw(PersistenceService::settingsFile, "{}");           // fallbacks
    writeRaw(PersistenceService::alertsFile, "");               // empty file

    const auto loaded = PersistenceService(m_dir.path()).load();
    EXPECT_FALSE(loaded.servers);
    ASSERT_TRUE(loaded.groups);
    EXPECT_EQ(loaded.groups->size(), 1);
    ASSERT_TRUE(loaded.settings);
    EXPECT_EQ(loaded.settings->retainHistoryDays, 30);
    EXPECT_FALSE(loaded.alerts);
    // The errors are for the servers and the alerts. The settings file "{}" is valid JSON and each
    // missing key takes its fallback, such as 30 days of history, so it adds none.
    EXPECT_EQ(loaded.errors.size(), 2);
}

TEST_F(PersistenceServiceTest, OneBadElementFailsItsFile)
{
    // The only fault is the capital in "Critical"; one such value costs the whole file, not just
    // its element.
    writeRaw(PersistenceService::alertsFile, R"([{"id": "6F1C1F9E-0D1E-4A5B-9C8D-7E6F5A4B3C2D",
        "serverId": "6F1C1F9E-0D1E-4A5B-9C8D-7E6F5A4B3C2D", "serverName": "s", "timestamp": "2026-01-01T00:00:00Z",
        "severity": "Critical", "category": "cpu", "message": "m", "isRead": false}])");
    // The id is good but the other required members are missing.
    writeRaw(PersistenceService::serversFile, R"([{"id": "6F1C1F9E-0D1E-4A5B-9C8D-7E6F5A4B3C2D"}])");
    const auto loaded = m_service.load();
    EXPECT_FALSE(loaded.alerts);
    EXPECT_FALSE(loaded.servers);
    EXPECT_EQ(loaded.errors.size(), 2);
}

TEST_F(PersistenceServiceTest, UnreadableFileIsKeptBeforeTheFirstSaveReplacesIt)
{
    const QByteArray laterFormat = R"([{"id": "not a uuid from a later version"}])";
    writeRaw(PersistenceService::serversFile, laterFormat);
    // The load and the saves below use the same service, as in a normal run: first the file is
    // found unreadable, then it is replaced.
    ASSERT_EQ(m_service.load().errors.size(), 1);
    EXPECT_TRUE(unreadableCopies(PersistenceService::serversFile).isEmpty()); // loading changes nothing

    m_service.saveServers({ someServer() });
    const QStringList copies = unreadableCopies(PersistenceService::serversFile);
    ASSERT_EQ(copies.size(), 1);
    QFile copy(path(copies.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy holds the original bytes, not a re-encoded form, so data in a format this version
    // cannot read is not lost.
    EXPECT_EQ(copy.readAll(), laterFormat);
    // writeRaw created the original with whatever the umask allowed; the copy is private all the
    // same.
    EXPECT_EQ(modeOf(path(copies.first())), mode_t(0600));

    // Only the first save keeps a copy; later saves replace the file as usual.
    m_service.saveServers({});
    EXPECT_EQ(unreadableCopies(PersistenceService::serversFile).size(), 1);
    // An empty list is stored as such: servers has a value of size 0, unlike on a first start,
    // where it has none.
    EXPECT_EQ(PersistenceService(m_dir.path()).load().servers->size(), 0);
}

TEST_F(PersistenceServiceTest, ANumberThatIsNotFiniteFailsTheSaveAndKeepsTheFile)
{
    const QList<Server> good = { someServer() };
    // Good files have to exist first, so that the final load can show that the three failed saves
    // left them whole.
    m_service.saveServers(good);
    m_service.saveSettings(AppSettings::defaults());

    Server bad = good[0];
    bad.thresholds.diskCritical = std::nan("");
    EXPECT_THROW(m_service.saveServers({ bad }), PersistenceError);
    bad = good[0];
    bad.customCommands = { { QUuid::createUuid(), QStringLiteral("q"), QStringLiteral("true"), OutputFormat::numeric,
        std::numeric_limits<double>::infinity(), ThresholdOperator::greaterThan } };
    // Caught by hand to read the description, which must lead to the value: first server, first
    // custom command, its threshold.
    try {
        m_service.saveServers({ bad });
        ADD_FAILURE() << "saved";
    } catch (const PersistenceError& error) {
        EXPECT_TRUE(error.description().contains(QLatin1String("[0].customCommands[0].thresholdValue")))
            << error.description().toStdString();
    }
    AppSettings settings = AppSettings::defaults();
    settings.globalPollingInterval = std::nan("");
    EXPECT_THROW(m_service.saveSettings(settings), PersistenceError);

    const auto loaded = PersistenceService(m_dir.path()).load();
    EXPECT_TRUE(loaded.errors.isEmpty());
    EXPECT_EQ(loaded.servers, good);
    EXPECT_EQ(loaded.settings, AppSettings::defaults());
}

TEST_F(PersistenceServiceTest, AFifoInPlaceOfAFileIsRefusedAtOnce)
{
    // A plain open for reading on a FIFO blocks until some process opens it for writing, which
    // would hang the load.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(PersistenceService::serversFile)).constData(), 0600), 0);
    m_service.saveServerGroups({ { QUuid::createUuid(), QStringLiteral("prod"), 1 } });
    m_service.saveSettings(AppSettings::defaults());

    // Watchdog: if loading waits for a writer, become that writer so the test
    // fails instead of hanging.
    auto loading = std::async(std::launch::async, [this] { return PersistenceService(m_dir.path()).load(); });
    // A load that does not block is ready long before the minute is up; the wait only bounds a
    // failing run.
    if (loading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // With a reader waiting this open returns at once, and the close then gives that reader
        // end of file. The loading thread has to be released before FAIL returns, because the
        // destructor of a future from std::async waits for its task.
        const int writer = ::open(QFile::encodeName(path(PersistenceService::serversFile)).constData(), O_WRONLY);
        if (writer >= 0)
            ::close(writer);
        FAIL() << "loading blocked on the FIFO";
    }
    const auto loaded = loading.get();
    EXPECT_FALSE(loaded.servers);
    // Only the FIFO is reported; the groups and settings beside it load as usual.
    ASSERT_EQ(loaded.errors.size(), 1);
    EXPECT_EQ(loaded.errors[0], QStringLiteral("The file \"servers.json\" couldn't be opened: it is not a regular file."));
    ASSERT_TRUE(loaded.groups);
    EXPECT_EQ(loaded.groups->size(), 1);
    EXPECT_EQ(loaded.settings, AppSettings::defaults());

    // The next save replaces it with a regular file (a FIFO holds nothing to keep).
    m_service.load();
    // Had the save written through the path instead of replacing it, it would have met the FIFO;
    // the load that follows proves a readable file is there.
    m_service.saveServers({ someServer() });
    EXPECT_TRUE(unreadableCopies(PersistenceService::serversFile).isEmpty());
    const auto again = PersistenceService(m_dir.path()).load();
    EXPECT_TRUE(again.errors.isEmpty());
    ASSERT_TRUE(again.servers);
    EXPECT_EQ(again.servers->size(), 1);
}

TEST_F(PersistenceServiceTest, AFolderInPlaceOfAFileIsRefused)
{
    // mkpath creates a folder that bears the alerts file's name.
    ASSERT_TRUE(QDir().mkpath(path(PersistenceService::alertsFile)));
    const auto loaded = m_service.load();
    ASSERT_EQ(loaded.errors.size(), 1);
    EXPECT_TRUE(loaded.errors[0].contains(QLatin1String("not a regular file")));
}

TEST_F(PersistenceServiceTest, SavingIntoAMissingFolderThrowsAndKeepsGoing)
{
    // Two levels are missing. Constructing the service there does not throw; the failure comes
    // from the save, as the exception type callers already handle.
    PersistenceService broken(m_dir.path() + QStringLiteral("/missing/folder"));
    EXPECT_THROW(broken.saveSettings(AppSettings::defaults()), PersistenceError);
}
