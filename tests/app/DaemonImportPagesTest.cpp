// Import passes over canned daemons: how many pages a pass reads, answers a
// daemon should not give (longer than asked, dated far ahead, never running
// out, repeating themselves), deployment records that survive failed passes
// and are not stored twice (whichever of the import and the live poll comes
// first), pages a store that cannot write did not keep, the retained pages'
// cap, and daemon samples meeting stored live ones.

#include "ModelFixture.h"
#include "support/DeploymentRecord.h"

#include <QCoroFuture>
#include <QTimer>

namespace {

class DaemonImportPages : public ModelFixture {
protected:
    DaemonImportPages() { m_fakeDaemons = true; }

    std::unique_ptr<AppViewModel> modelWith(const Server& s, const QString& version = QStringLiteral("7"))
    {
        m_daemons.versions.insert(s.id, version);
        saveServers({ s });
        return makeModel();
    }

    qint64 now() const { return m_clock.wallNow().toSecsSinceEpoch(); }

    // Daemon seconds `count` apart by 10 s, ending `before` seconds ago.
    void daemonSamples(qint64 count, qint64 before = 60)
    {
        for (qint64 i = 0; i < count; ++i)
            m_daemons.sampleSeconds.append(now() - before - (count - 1 - i) * 10);
    }

    int historyReads(const Server& s) const
    {
        return int(m_daemons.commandsFor(s.id).filter(QStringLiteral("===NPROC===")).size());
    }

    qint64 storedDeployments(const QUuid& id) { return storeCount(QStringLiteral("SELECT count(*) FROM deployments WHERE server_id = ?"), id); }

    DaemonImportOutcome pass(AppViewModel& model, const Server& s, bool full = false)
    {
        testing::internal::CaptureStdout();
        const DaemonImportOutcome outcome = runTask(model.importDaemonData(s, full));
        m_printed = testing::internal::GetCapturedStdout();
        settleUntil([&] { return model.daemonImportInFlight().isEmpty(); });
        return outcome;
    }

    // The store's writer stops being able to write: `room` pages more than
    // the file has (a full disk), or none at all (a read-only file). Undone
    // with canWriteAgain().
    void storeCannotWrite(std::optional<qint64> room)
    {
        m_store->pool().write([room](SqliteConnection& db) {
            if (room) {
                const qint64 pages = db.queryInt64(QStringLiteral("PRAGMA page_count")).value_or(0);
                db.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + *room));
            } else {
                db.exec(QStringLiteral("PRAGMA query_only = 1"));
            }
        });
    }
    void canWriteAgain()
    {
        m_store->pool().write([](SqliteConnection& db) {
            db.exec(QStringLiteral("PRAGMA query_only = 0"));
            db.exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
        });
    }

    std::string m_printed;
};

} // namespace

TEST_F(DaemonImportPages, ADaemonThatNeverRunsOutIsReadUntilTheSecondThePassBeganWithTurnsBetween)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    // 2,000 seconds, then pages sized to the answers (10,000): the third
    // reaches the second the pass began.
    m_daemons.unendingFrom = now() - 20000;
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    const DaemonImportOutcome outcome = pass(*model, web);
    ticker.stop();
    EXPECT_EQ(outcome.result, DaemonImportOutcome::Result::imported) << m_printed;
    EXPECT_EQ(historyReads(web), 3);
    EXPECT_EQ(outcome.importedSamples, 22000);
    EXPECT_GE(turns, 3);
    EXPECT_EQ(m_printed.find("the next pass goes on"), std::string::npos) << m_printed;
    // Later pages were asked larger than the first.
    EXPECT_TRUE(m_daemons.commandsFor(web.id).filter(QStringLiteral("===NPROC===")).first().contains(QStringLiteral("LIMIT 2000;")));
    EXPECT_TRUE(m_daemons.commandsFor(web.id).filter(QStringLiteral("===NPROC===")).last().contains(QStringLiteral("LIMIT 10000;")));

    // The next pass starts at the last second stored.
    pass(*model, web);
    EXPECT_TRUE(m_daemons.commandsFor(web.id).filter(QStringLiteral("===NPROC===")).at(3).contains(
        QStringLiteral("ts >= %1 ").arg(now() + 1999)));
}

TEST_F(DaemonImportPages, ADaemonThatRepeatsItselfEndsThePassOnceAPageCannotMoveOn)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    // Pages of 2,000 and 10,000 seconds from the same second: the second
    // repeats the first page's 2,000 seconds before the one it was asked
    // from, which are refused, and no third is asked for.
    m_daemons.endlessFrom = now() - 200000;
    const DaemonImportOutcome outcome = pass(*model, web);
    EXPECT_EQ(outcome.result, DaemonImportOutcome::Result::imported) << m_printed;
    EXPECT_EQ(historyReads(web), 2);
    EXPECT_EQ(outcome.importedSamples, 10000);
    EXPECT_EQ(outcome.refusedSamples, 2000);
    EXPECT_NE(m_printed.find(QStringLiteral("Dalvern: refused 2000 rows dated before the second asked for (%1) for web\n")
                                 .arg(now() - 200000 + 2000)
                                 .toStdString()),
        std::string::npos)
        << m_printed;
}

TEST_F(DaemonImportPages, APageLongerThanAskedFailsThePassAndStoresNothing)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    m_daemons.oversizedHistory = true;
    const DaemonImportOutcome outcome = pass(*model, web);
    EXPECT_EQ(outcome.result, DaemonImportOutcome::Result::failed);
    EXPECT_EQ(outcome.failure, QStringLiteral("Query failed: The daemon answered 2001 rows, more than the 2000 asked"));
    EXPECT_EQ(outcome.importedSamples, 0);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM snapshots WHERE server_id = ?"), web.id), 0);
}

TEST_F(DaemonImportPages, ARowDatedFarAheadIsRefusedAndNeverTheResumePoint)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    daemonSamples(3);
    m_daemons.sampleSeconds.append(253402300800); // the year 10000
    const DaemonImportOutcome first = pass(*model, web);
    EXPECT_EQ(first.summary(), QStringLiteral("Imported 3 of 3 samples, 0 deployment events")) << m_printed;
    EXPECT_NE(m_printed.find("Dalvern: refused 1 rows dated more than a day ahead for web\n"), std::string::npos);
    const qint64 newest = m_daemons.sampleSeconds[2];
    EXPECT_EQ(storeCount(QStringLiteral("SELECT max(ts) FROM snapshots WHERE server_id = ?"), web.id), newest);
    pass(*model, web);
    EXPECT_TRUE(m_daemons.commandsFor(web.id).filter(QStringLiteral("===NPROC===")).last().contains(
        QStringLiteral("ts >= %1 ").arg(newest)));
}

TEST_F(DaemonImportPages, DeploymentsOfAPassThatFailedComeWithTheNext)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    daemonSamples(2500);
    const qint64 early = m_daemons.sampleSeconds[5];
    m_daemons.deployments.append({ early, QStringLiteral("registry.example.com/api"), QStringLiteral("1.1") });
    // The second page fails.
    const qint64 secondPage = m_daemons.sampleSeconds[1999] + 1;
    m_daemons.failing = { QStringLiteral("system_metrics WHERE 1=1 AND ts >= %1 ").arg(secondPage) };
    const DaemonImportOutcome failed = pass(*model, web);
    EXPECT_EQ(failed.result, DaemonImportOutcome::Result::failed);
    EXPECT_EQ(failed.importedSamples, 2000);
    EXPECT_EQ(storedDeployments(web.id), 0);

    m_daemons.failing.clear();
    const DaemonImportOutcome resumed = pass(*model, web);
    EXPECT_EQ(resumed.summary(), QStringLiteral("Imported 500 of 501 samples, 1 deployment events")) << m_printed;
    EXPECT_EQ(storedDeployments(web.id), 1);
}

TEST_F(DaemonImportPages, AFailedDeploymentReadIsReportedAndReadAgainNextPass)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    daemonSamples(3);
    m_daemons.deployments.append({ m_daemons.sampleSeconds[1], QStringLiteral("api"), QStringLiteral("2") });
    m_daemons.failing = { QStringLiteral("===DEPLOYS===") };
    const DaemonImportOutcome failed = pass(*model, web);
    EXPECT_EQ(failed.result, DaemonImportOutcome::Result::imported);
    ASSERT_TRUE(failed.deploymentFailure);
    EXPECT_EQ(failed.summary(), QStringLiteral("Imported 3 of 3 samples; deployment events failed: ") + *failed.deploymentFailure);
    EXPECT_TRUE(failed.deploymentFailure->contains(QStringLiteral("===DEPLOYS===")));

    m_daemons.failing.clear();
    const DaemonImportOutcome again = pass(*model, web);
    EXPECT_EQ(again.summary(), QStringLiteral("Imported 0 of 1 samples, 1 deployment events"));
    EXPECT_EQ(pass(*model, web).importedDeployments, 0);
    EXPECT_EQ(storedDeployments(web.id), 1);
}

TEST_F(DaemonImportPages, DeploymentsArePagedWithACursorOfTheirOwn)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    daemonSamples(3);
    // Three repositories a second, so that pages end inside a second.
    const qint64 first = now() - 7200;
    for (qint64 i = 0; i < 1200; ++i) {
        for (const char* repo : { "api", "db", "web" })
            m_daemons.deployments.append({ first + i, QLatin1String(repo), QStringLiteral("v%1").arg(i) });
    }
    const DaemonImportOutcome outcome = pass(*model, web);
    EXPECT_EQ(outcome.importedDeployments, 3600) << m_printed;
    EXPECT_EQ(storedDeployments(web.id), 3600);
    const QStringList reads = m_daemons.commandsFor(web.id).filter(QStringLiteral("===DEPLOYS==="));
    EXPECT_EQ(reads.size(), 4);
    EXPECT_FALSE(reads.first().contains(QStringLiteral("ts >=")));
    // The next pass starts after the last second read.
    m_daemons.deployments.append({ first + 5000, QStringLiteral("api"), QStringLiteral("next") });
    EXPECT_EQ(pass(*model, web).importedDeployments, 1);
    EXPECT_TRUE(m_daemons.commandsFor(web.id).filter(QStringLiteral("===DEPLOYS===")).last().contains(
        QStringLiteral("ts >= %1 ").arg(first + 1200)));
}

TEST_F(DaemonImportPages, ADeploymentSeenByBothTheLivePollAndTheDaemonIsOneMarker)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    const qint64 t = now() - 3600;
    const QUuid id = web.id;
    const QList<DeploymentEvent> stored { deploymentRecord(id, t, QStringLiteral("api"), QStringLiteral("2"),
        DeploymentEvent::Source::live) };
    runTask([](StatsStore* store, QList<DeploymentEvent> live) -> QCoro::Task<> {
        QFuture<void> saved = store->saveDeployments(live);
        co_await saved;
    }(m_store.get(), stored));
    // Through a pass: the daemon's record of the same deployment 50 s later
    // (its 60 s sampling) is not stored again.
    daemonSamples(3);
    m_daemons.deployments.append({ t + 50, QStringLiteral("api"), QStringLiteral("2") });
    EXPECT_EQ(pass(*model, web).importedDeployments, 0) << m_printed;
    EXPECT_EQ(storedDeployments(id), 1);
}

TEST_F(DaemonImportPages, RetainedPagesStopAtTheCapOrAShortPage)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web, QStringLiteral("8"));
    daemonSamples(2);
    m_daemons.retainedRecords = DalvernService::retainedPageLimit;
    const DaemonImportOutcome capped = pass(*model, web);
    EXPECT_EQ(m_daemons.commandsFor(web.id).filter(QStringLiteral("retention_generation")).size(),
        AppViewModel::retainedPagesPerPass);
    EXPECT_EQ(capped.importedRetainedRecords, AppViewModel::retainedPagesPerPass * DalvernService::retainedPageLimit);
    EXPECT_FALSE(capped.retainedFailure) << m_printed;

    m_daemons.retainedRecords = 10;
    const qsizetype before = m_daemons.commandsFor(web.id).filter(QStringLiteral("retention_generation")).size();
    const DaemonImportOutcome shortPage = pass(*model, web);
    EXPECT_EQ(m_daemons.commandsFor(web.id).filter(QStringLiteral("retention_generation")).size(), before + 1);
    EXPECT_EQ(shortPage.importedRetainedRecords, 10);
}

TEST_F(DaemonImportPages, AFailedPolicyPushStillLetsTheRawImportRun)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web, QStringLiteral("8"));
    daemonSamples(3);
    m_daemons.failing = { QStringLiteral("retention.sh --apply") };
    const DaemonImportOutcome outcome = pass(*model, web);
    EXPECT_TRUE(outcome.retainedFailure);
    EXPECT_EQ(outcome.result, DaemonImportOutcome::Result::imported);
    EXPECT_EQ(outcome.summary(), QStringLiteral("Imported 3 of 3 samples, 0 deployment events"));
    EXPECT_TRUE(m_daemons.commandsFor(web.id).filter(QStringLiteral("retention_generation")).isEmpty());
}

TEST_F(DaemonImportPages, ADaemonSampleInTheSecondOfAStoredLiveSampleLeavesTheLiveOne)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    daemonSamples(2);
    ServerStats live;
    live.id = QUuid::createUuid();
    live.serverId = web.id;
    live.timestamp = QDateTime::fromSecsSinceEpoch(m_daemons.sampleSeconds[0], Qt::UTC);
    live.cpu.usagePercent = 12;
    live.source = StatsSource::live;
    m_store->recordSample(live);
    m_store->flush();
    const DaemonImportOutcome outcome = pass(*model, web);
    EXPECT_EQ(outcome.summary(), QStringLiteral("Imported 1 of 2 samples, 0 deployment events"));
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM snapshots WHERE server_id = ? AND source = 'live'"), web.id), 1);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM snapshots WHERE server_id = ? AND source = 'daemon'"), web.id), 1);
}

TEST_F(DaemonImportPages, SamplesFoldedIntoLevelsStillMoveTheResumePoint)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    // Older than the store's full-detail window: folded, not kept as snapshots.
    daemonSamples(3, 20 * 86400);
    EXPECT_EQ(pass(*model, web).importedSamples, 3) << m_printed;
    pass(*model, web);
    EXPECT_NE(m_printed.find(QStringLiteral("(since: %1)").arg(m_daemons.sampleSeconds.last()).toStdString()),
        std::string::npos) << m_printed;
}

TEST_F(DaemonImportPages, APageTheStoreCouldNotWriteIsNotCountedAndTheNextPassReadsItAgain)
{
    struct Case {
        const char* fault;
        std::optional<qint64> room;
        const char* reason;
    };
    const Case cases[] = {
        { "a full disk, some samples fitting", 8, "database or disk is full" },
        { "a read-only file", std::nullopt, "attempt to write a readonly database" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const Server web = server(QStringLiteral("web"));
        auto model = modelWith(web);
        settle();
        daemonSamples(2500);
        storeCannotWrite(c.room);
        const DaemonImportOutcome failed = pass(*model, web);
        canWriteAgain();
        EXPECT_EQ(failed.result, DaemonImportOutcome::Result::failed) << m_printed;
        EXPECT_EQ(failed.failure, QString::fromLatin1(c.reason));
        EXPECT_EQ(failed.importedSamples, 0);
        EXPECT_EQ(failed.summary(), QStringLiteral("Imported 0 of 2000 samples, 0 deployment events"));
        EXPECT_NE(m_printed.find(std::string("Dalvern import FAILED for web: ") + c.reason), std::string::npos)
            << m_printed;
        // A page is said to be imported only once it is committed.
        EXPECT_EQ(m_printed.find("Dalvern: imported "), std::string::npos) << m_printed;
        EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM snapshots WHERE server_id = ?"), web.id), 0);

        // Nothing was stored, so the next pass starts where this one did.
        const DaemonImportOutcome resumed = pass(*model, web);
        EXPECT_NE(m_printed.find("(since: all time)"), std::string::npos) << m_printed;
        EXPECT_EQ(resumed.summary(), QStringLiteral("Imported 2500 of 2500 samples, 0 deployment events"));
        const std::size_t firstPage = m_printed.find("Dalvern: imported 2000/2000 data points for web\n");
        EXPECT_NE(firstPage, std::string::npos) << m_printed;
        const std::size_t lastPage = m_printed.find("Dalvern: imported 500/500 data points for web\n");
        EXPECT_NE(lastPage, std::string::npos) << m_printed;
        EXPECT_GT(lastPage, firstPage) << m_printed;
        EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM snapshots WHERE server_id = ?"), web.id), 2500);
        model.reset();
        m_daemons = FakeDaemonHost();
    }
}

TEST_F(DaemonImportPages, ADeploymentPageTheStoreCouldNotWriteIsReadAgain)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    daemonSamples(3);
    pass(*model, web);
    m_daemons.deployments.append({ m_daemons.sampleSeconds[1], QStringLiteral("api"), QStringLiteral("2") });
    storeCannotWrite(std::nullopt);
    const DaemonImportOutcome failed = pass(*model, web);
    canWriteAgain();
    EXPECT_EQ(failed.importedDeployments, 0);
    EXPECT_EQ(failed.deploymentFailure, QStringLiteral("attempt to write a readonly database")) << m_printed;
    EXPECT_EQ(storedDeployments(web.id), 0);

    const DaemonImportOutcome again = pass(*model, web);
    EXPECT_EQ(again.importedDeployments, 1) << m_printed;
    EXPECT_EQ(storedDeployments(web.id), 1);
}

// A pass stores the deployment records that fit in what a pass keeps, by
// whole seconds, measured as the pages the table grows by; the next pass
// goes on from the first second it did not store, so that records of long
// rows (each taking an overflow page) all come, pass after pass.
TEST_F(DaemonImportPages, APassStoresTheDeploymentsThatFitItsBytesAndTheNextGoesOn)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    daemonSamples(3);
    const qint64 first = now() - 7200;
    constexpr int records = 600;
    for (int i = 0; i < records; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        FakeDaemonHost::Deployment record { first + i / 2, QString(477, u'r') + number, QStringLiteral("v2-") + number };
        record.containerName = QString(253, QChar(u'\x01')) + number;
        m_daemons.deployments.append(record);
    }
    const auto tableBytes = [this] {
        return runTask([](StatsStore* store) -> QCoro::Task<qint64> {
            QFuture<qint64> bytes = store->pool().readAsync([](SqliteConnection& db) {
                return db.queryInt64(QStringLiteral("SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name = 'deployments'"))
                    .value_or(-1);
            });
            co_return co_await bytes;
        }(m_store.get()));
    };

    const auto deploymentReads = [&] { return m_daemons.commandsFor(web.id).filter(QStringLiteral("===DEPLOYS===")); };
    qint64 stored = 0;
    int passes = 0;
    while (passes < 10 && stored < records) {
        const qint64 before = tableBytes();
        const qsizetype reads = deploymentReads().size();
        const DaemonImportOutcome outcome = pass(*model, web);
        ++passes;
        // The pass reads on from the first second the last one left.
        ASSERT_GT(deploymentReads().size(), reads);
        if (stored > 0) {
            EXPECT_TRUE(deploymentReads().at(reads).contains(QStringLiteral("ts >= %1 ").arg(first + stored / 2)));
        }
        stored += outcome.importedDeployments;
        EXPECT_LE(tableBytes() - before, 1024 * 1024) << "pass " << passes;
        EXPECT_GT(outcome.importedDeployments, 0) << m_printed;
        if (stored < records) {
            EXPECT_EQ(stored % 2, 0); // whole seconds
            EXPECT_NE(m_printed.find("Dalvern: stored the deployment events that fit in 768 KiB for web, the next "
                                     "pass goes on\n"),
                std::string::npos)
                << m_printed;
        }
    }
    EXPECT_EQ(stored, records);
    EXPECT_EQ(storedDeployments(web.id), records);
    EXPECT_GE(passes, 3);
}

// The daemon and the live poll notice one image change at their own next
// samples; an import lands between them, or after both.
TEST_F(DaemonImportPages, ADeploymentIsOneMarkerWhicheverPathStoresItFirst)
{
    const QString before = QStringLiteral("c00000000001|api|registry.example.com/api:1|Up 2 hours|running\n");
    const QString after = QStringLiteral("c00000000001|api|registry.example.com/api:2|Up 5 seconds|running\n");
    for (const bool importFirst : { true, false }) {
        SCOPED_TRACE(importFirst ? "import, then the live poll" : "the live poll, then the import");
        const Server web = server(QStringLiteral("web"), 30);
        auto model = modelWith(web);
        model->openServerHistory(web);
        m_fleet.outputs.insert(web.id, FakeFleet::output(20, 40, before));
        runTask(model->pollServer(web));
        daemonSamples(3);
        // The daemon's sample 40 s before the live poll's.
        m_daemons.deployments.append({ now() - 40, QStringLiteral("registry.example.com/api"), QStringLiteral("2") });
        m_fleet.outputs.insert(web.id, FakeFleet::output(20, 40, after));
        if (importFirst) {
            EXPECT_EQ(pass(*model, web).importedDeployments, 1) << m_printed;
            runTask(model->pollServer(web));
        } else {
            runTask(model->pollServer(web));
            ASSERT_TRUE(settleUntil([&] { return storedDeployments(web.id) == 1; }));
            EXPECT_EQ(pass(*model, web).importedDeployments, 0) << m_printed;
        }
        // The poll's save, and its markers, once the writes have ended.
        m_store->pool().waitForDone();
        settle();
        EXPECT_EQ(storedDeployments(web.id), 1);
        EXPECT_EQ(model->deploymentEvents().value(web.id).size(), 1);
        model.reset();
        m_daemons = FakeDaemonHost();
    }
}

// More records in a second than a poll keeps: a second that ends a full page
// is read again by the next one, and one of more rows than a page is passed
// with rows never read; the pass's "dropped" counts each record not stored
// once.
TEST_F(DaemonImportPages, EachDeploymentRecordNotKeptIsCountedOnce)
{
    struct Case {
        const char* what;
        QList<qsizetype> perSecond;
    };
    const Case cases[] = {
        { "a second ending a full page", { 100, 900 } },
        { "a second of more rows than a page", { 1500 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Server web = server(QStringLiteral("web"));
        auto model = modelWith(web);
        daemonSamples(3);
        qsizetype records = 0;
        for (qsizetype s = 0; s < c.perSecond.size(); ++s) {
            for (qsizetype i = 0; i < c.perSecond[s]; ++i, ++records) {
                // About 90 bytes a record: some 700 fit in a second.
                m_daemons.deployments.append({ now() - 600 + s, QStringLiteral("registry.example.com/team/r%1").arg(
                                                                    i, 4, 10, QLatin1Char('0')),
                    QStringLiteral("v2") });
            }
        }
        const DaemonImportOutcome outcome = pass(*model, web);
        const qint64 stored = storedDeployments(web.id);
        EXPECT_EQ(outcome.importedDeployments, stored);
        EXPECT_LT(stored, records - 100);
        EXPECT_NE(m_printed.find(QStringLiteral("cut 0 deployment events and dropped %1 for web\n")
                                     .arg(records - stored)
                                     .toStdString()),
            std::string::npos)
            << m_printed;
        model.reset();
        m_daemons = FakeDaemonHost();
    }
}

// A hostile collector sends a thousand records of one repository a second,
// which no collector's table holds (one a second and repository): all are
// refused and counted as dropped, nothing of them is stored, and a live
// change seen in those seconds is stored at its own second. An honest
// record among them is kept, and a full re-import stores nothing.
TEST_F(DaemonImportPages, ACollectorsImpossibleFloodIsRefusedAndMovesNoRowLate)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith(web);
    daemonSamples(3);
    const qint64 start = now() - 3600;
    const QString api = QStringLiteral("registry.example.com/api");
    constexpr qint64 seconds = 7;
    for (qint64 s = 0; s < seconds; ++s) {
        for (qint64 i = 0; i < 1000; ++i)
            m_daemons.deployments.append({ start + s, api, QStringLiteral("v%1").arg(i) });
    }
    m_daemons.deployments.append({ start + 100, QStringLiteral("registry.example.com/web"), QStringLiteral("2") });
    const DaemonImportOutcome outcome = pass(*model, web);
    EXPECT_EQ(outcome.importedDeployments, 1) << m_printed;
    EXPECT_NE(m_printed.find(QStringLiteral("dropped %1 for web\n").arg(seconds * 1000).toStdString()), std::string::npos)
        << m_printed;
    // The live poll's change in the flood's seconds keeps its own second.
    const DeploymentEvent live = deploymentRecord(web.id, start + 3, api, QStringLiteral("v9"), DeploymentEvent::Source::live);
    const QList<DeploymentEvent> kept = runTask([](StatsStore* store, QUuid id, DeploymentEvent event) -> QCoro::Task<QList<DeploymentEvent>> {
        QFuture<QList<DeploymentEvent>> saved = store->saveNewDeployments(id, { event }, 60,
            QDateTime::fromSecsSinceEpoch(event.timestamp.toSecsSinceEpoch() - 10, Qt::UTC));
        co_return co_await saved;
    }(m_store.get(), web.id, live));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].timestamp.toSecsSinceEpoch(), start + 3);
    EXPECT_EQ(pass(*model, web, true).importedDeployments, 0) << m_printed;
    EXPECT_EQ(storedDeployments(web.id), 2);
}
