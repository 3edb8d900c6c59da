// Import passes that meet real trouble, on the loopback sshd with generated
// daemon databases: a foreign lock on the daemon's database, a first import
// of many pages, an sshd that goes away between two pages, a removal of
// the server while a pass waits for its history, and a daemon reached as
// another account than its own.

#include "DaemonRemoteFixture.h"

#include <QProcess>

namespace {

// Each test generates a daemon database, makes a server that reaches it over the real sshd, runs
// passes through the model and then counts what the store holds. The summaries alone would not do:
// they say what a pass claims, the counts what it left behind.
class DaemonImportFailureRemote : public DaemonRemoteFixture {
protected:
    static int occurrences(const std::string& text, const std::string& part)
    {
        int count = 0;
        // The search goes on one character after the last match, so overlapping matches would be
        // counted as well.
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // Captures what the pass prints, from its start to its end, and hands it back beside the
    // outcome. Each call overwrites `printed`, so a test that runs two passes reads the output of
    // the latest.
    DaemonImportOutcome importPrinting(AppViewModel& model, const Server& server, bool full, std::string* printed)
    {
        testing::internal::CaptureStdout();
        DaemonImportOutcome outcome = importPass(model, server, full);
        *printed = testing::internal::GetCapturedStdout();
        return outcome;
    }
};

} // namespace

TEST_F(DaemonImportFailureRemote, AForeignLockFailsThePassAndTheNextOneImportsTheRealDisks)
{
    // The samples are a second apart, so ten of them end at `first` + 9, well before now.
    const qint64 first = QDateTime::currentSecsSinceEpoch() - 100;
    generateDaemon(SshdFixture::sudoPasswordless, first, 10);
    const Server web = target(SshdFixture::sudoPasswordless);
    saveServers({ web });
    auto model = makeModel();

    // Another program holds the database locked until the test lets go.
    QProcess holder;
    holder.start(QStringLiteral("sqlite3"), { m_folder.db() });
    ASSERT_TRUE(holder.waitForStarted());
    holder.write("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT 'held';\n");
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    std::string printed;
    const DaemonImportOutcome failed = importPrinting(*model, web, false, &printed);
    holder.write("COMMIT;\n");
    holder.closeWriteChannel();
    // In exclusive locking mode a COMMIT alone doesn't give up the file lock; closing the
    // connection does. The input is closed to end sqlite3, and its exit is waited for, since the
    // second pass below needs the database free.
    holder.waitForFinished();
    EXPECT_EQ(failed.result, DaemonImportOutcome::Result::failed);
    ASSERT_TRUE(failed.failure);
    EXPECT_TRUE(failed.failure->contains(QLatin1String("database is locked"))) << failed.failure->toStdString();
    EXPECT_NE(printed.find("Dalvern import FAILED for tarnel-sudo: "), std::string::npos) << printed;
    EXPECT_EQ(storedSamples(web.id), 0);

    const DaemonImportOutcome imported = importPass(*model, web, false);
    EXPECT_EQ(imported.summary(), QStringLiteral("Imported 10 of 10 samples, 0 deployment events"));
    // One '/data' row for each of the ten samples, and none for '/'. The failed pass left no disk
    // rows of its own behind either.
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM disk_metrics WHERE server_id = ? AND mount_point = '/data'"), web.id), 10);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM disk_metrics WHERE server_id = ? AND mount_point = '/'"), web.id), 0);
}

TEST_F(DaemonImportFailureRemote, AnotherAccountsDaemonIsNeitherReadNorRun)
{
    const qint64 first = QDateTime::currentSecsSinceEpoch() - 100;
    generateDaemon(SshdFixture::sudoPasswordless, first, 30);
    daemon_test::shell(QStringLiteral("chmod -R a+rX ") + m_folder.dir()); // readable by anyone, even so
    // Read before the passes and compared after them: a change would mean that a pass from the
    // other account had altered the daemon's database.
    const QString revision
        = daemon_test::sqlite(m_folder.db(), QStringLiteral("SELECT value FROM meta WHERE key = 'retention_revision';"));
    // Both servers lead to the same machine and the same daemon folder and differ only in the
    // account they log in as.
    const Server owner = target(SshdFixture::sudoPasswordless);
    const Server other = target(SshdFixture::sudoPasswordButSh);
    saveServers({ owner, other });
    auto model = makeModel();
    // A full import is tried as well as an ordinary one, so asking for everything is no way round
    // the check. Both end as skipped, not failed, and name the owning account.
    for (const bool full : { false, true }) {
        std::string printed;
        const DaemonImportOutcome outcome = importPrinting(*model, other, full, &printed);
        EXPECT_EQ(outcome.result, DaemonImportOutcome::Result::skipped) << printed;
        EXPECT_EQ(outcome.failure, QStringLiteral("Tarnel Daemon installed by another account (")
                + QLatin1String(SshdFixture::sudoPasswordless) + QLatin1Char(')'));
        EXPECT_EQ(outcome.fetchedSamples, 0);
    }
    EXPECT_EQ(model->daemonStatus().value(other.id),
        DalvernStatus::otherAccount(QLatin1String(SshdFixture::sudoPasswordless)));
    EXPECT_EQ(storedSamples(other.id), 0);
    EXPECT_EQ(daemon_test::sqlite(m_folder.db(), QStringLiteral("SELECT value FROM meta WHERE key = 'retention_revision';")),
        revision);
    // Its own account imports it.
    EXPECT_EQ(importPass(*model, owner, false).fetchedSamples, 30);
    EXPECT_EQ(storedSamples(owner.id), 30);
}

TEST_F(DaemonImportFailureRemote, AFirstImportComesInPagesSizedFromTheAnswers)
{
    // 12,000 samples a second apart take 12,000 seconds. Starting 12,100 seconds back puts the
    // last of them about 100 seconds before now, so none is dated in the future.
    const qint64 first = QDateTime::currentSecsSinceEpoch() - 12100;
    generateDaemon(SshdFixture::sudoPasswordless, first, 12000);
    const Server web = target(SshdFixture::sudoPasswordless);
    saveServers({ web });
    auto model = makeModel();
    std::string printed;
    const DaemonImportOutcome outcome = importPrinting(*model, web, false, &printed);
    EXPECT_EQ(outcome.summary(), QStringLiteral("Imported 12000 of 12000 samples, 0 deployment events"));
    // 2,000 seconds first, then pages of about 4 MiB: fewer reads than
    // pages of 2,000 would take.
    EXPECT_EQ(printed.find("Dalvern fetch: "),
        printed.find("Dalvern fetch: 2000 system rows, 2000 container timestamps, 2000 disk timestamps"))
        << printed;
    EXPECT_EQ(occurrences(printed, "Dalvern fetch: 2000 system rows"), 1) << printed;
    EXPECT_GE(occurrences(printed, "Dalvern fetch: "), 2) << printed;
    EXPECT_LT(occurrences(printed, "Dalvern fetch: "), 7) << printed;
    EXPECT_EQ(storedSamples(web.id), 12000);
    // Together these leave no room for a gap or a double: 12,000 rows with 12,000 different
    // seconds, between `first` and `first` + 11,999, a span of just that many seconds.
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(DISTINCT ts) FROM snapshots WHERE server_id = ?"), web.id), 12000);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT min(ts) FROM snapshots WHERE server_id = ?"), web.id), first);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT max(ts) FROM snapshots WHERE server_id = ?"), web.id), first + 11999);

    const DaemonImportOutcome again = importPrinting(*model, web, false, &printed);
    // A pass asks from its newest stored second on, that second included. One sample is therefore
    // read again and, being stored already, not imported.
    EXPECT_EQ(again.summary(), QStringLiteral("Imported 0 of 1 samples, 0 deployment events")) << printed;
}

TEST_F(DaemonImportFailureRemote, PagesStoredBeforeTheSshdWentAwayStay)
{
    const qint64 first = QDateTime::currentSecsSinceEpoch() - 5100;
    generateDaemon(SshdFixture::sudoPasswordless, first, 5000);
    Server web = target(SshdFixture::sudoPasswordless);
    saveServers({ web });
    auto model = makeModel();
    m_stopSshdAfterPages = 1;
    const DaemonImportOutcome broken = importPass(*model, web, false);
    EXPECT_EQ(broken.result, DaemonImportOutcome::Result::failed);
    // The first page is 2,000 samples, and only that one came through. The pass fails as a whole
    // but still reports what it stored.
    EXPECT_EQ(broken.importedSamples, 2000);
    EXPECT_EQ(storedSamples(web.id), 2000);

    ASSERT_EQ(s_sshd->start(), QString());
    // The id stays the same, so the samples stored before still belong to this server. The model
    // has to be told of the change before the next pass connects.
    web = moved(web);
    model->updateServer(web);
    // Without this reset the sshd would be stopped again during the second pass.
    m_stopSshdAfterPages = 0;
    const DaemonImportOutcome resumed = importPass(*model, web, false);
    // 5,000 less the 2,000 stored leaves 3,000 new samples. The extra one fetched is the newest
    // stored, which the pass starts from.
    EXPECT_EQ(resumed.summary(), QStringLiteral("Imported 3000 of 3001 samples, 0 deployment events"))
        << resumed.failure.value_or(QString()).toStdString();
    EXPECT_EQ(storedSamples(web.id), 5000);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(DISTINCT ts) FROM snapshots WHERE server_id = ?"), web.id), 5000);
}

TEST_F(DaemonImportFailureRemote, ARemovalDuringAHeldPassLeavesNothingOfTheServer)
{
    const qint64 first = QDateTime::currentSecsSinceEpoch() - 100;
    generateDaemon(SshdFixture::sudoPasswordless, first, 10);
    // Dated within the ten sampled seconds, so the daemon has a deployment to offer as well; with
    // none, the count of zero at the end would prove nothing.
    daemon_test::sqlite(m_folder.db(),
        QStringLiteral("INSERT INTO deployments VALUES (%1, 'nginx', '[\"1\"]', '[\"2\"]', '[\"web\"]');").arg(first + 5));
    const Server web = target(SshdFixture::sudoPasswordless);
    fold(web);
    saveServers({ web });
    auto model = makeModel();

    // Set before the pass starts, so that its first page of history is caught.
    m_holdHistory = true;
    auto pass = model->importDaemonData(web, false);
    ASSERT_TRUE(settleUntil([&] { return heldHistoryPages() == 1; }, 60));
    // The retained history of the pass is stored already.
    EXPECT_GT(storeCount(QStringLiteral("SELECT count(*) FROM history_series WHERE server_id = ?"), web.id), 0);
    // The removal finishes while the page is still held. Once released, the page arrives for a
    // server that is gone, which is the case under test.
    runTask(model->removeServer(web, false));
    // Cleared before the release, so that no later page of the pass is held and the wait for its
    // outcome can end.
    m_holdHistory = false;
    releaseHistory();
    const DaemonImportOutcome outcome = runTask(std::move(pass));
    // Makes the store finish its pending writes first; a row written late would otherwise be
    // missed by the counts below.
    m_store->flush();
    EXPECT_EQ(outcome.importedSamples, 0);
    EXPECT_EQ(storedSamples(web.id), 0);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM deployments WHERE server_id = ?"), web.id), 0);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM history_series WHERE server_id = ?"), web.id), 0);
    // This row carries the server's id inside its key and not in a server_id column, so deleting
    // by that column would not reach it.
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM meta WHERE key = 'history_sync_' || ?"), web.id), 0);
    EXPECT_FALSE(model->daemonStatus().contains(web.id));
    EXPECT_TRUE(settleUntil([&] { return model->daemonImportInFlight().isEmpty(); }));
}
