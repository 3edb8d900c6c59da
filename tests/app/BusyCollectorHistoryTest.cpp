// A collector's retained history read through import passes: an ordinary
// busy server's weeks of short-lived containers are kept whole within the
// passes of one day, and months of them over the days it takes, however many
// new series they start, while a collector that starts tens of thousands of
// series in one day of its data adds no more than a day's limit. What the
// limit drops is counted as dropped, never as imported, and the pass says so.
// Its raw samples are held to what was asked: rows dated before the second
// asked from are refused and end the pass, and a first reading that names new
// series on day after day of its data stops at the store's day's share.

#include "ModelFixture.h"

#include "store/HistorySeries.h"

#include <QDateTime>

namespace {

class BusyCollectorHistory : public ModelFixture {
protected:
    BusyCollectorHistory() { m_fakeDaemons = true; }

    qint64 now() const { return m_clock.wallNow().toSecsSinceEpoch(); }
    qint64 today() const { return now() / 86400 * 86400; }

    // The model over a server whose collector is of `version`, with its
    // start-up work done: its own maintenance and sync loops wait on the
    // clock. Until then the start-up retention run may be in flight, and a
    // test's maintenance call would return at once, leaving its work undone.
    std::unique_ptr<AppViewModel> modelWith(const Server& s, const QString& version = QStringLiteral("8"))
    {
        m_daemons.versions.insert(s.id, version);
        m_daemons.sampleSeconds = { now() - 120, now() - 60 };
        saveServers({ s });
        auto model = makeModel();
        EXPECT_TRUE(settleUntil([&] { return model->daemonSyncTask().isValid() && m_clock.pendingSleeps() == 2; }));
        return model;
    }

    // The collector's change log of `jobs` new job containers a day over the
    // last `days` days, each with its CPU and memory series and one daily
    // record of each, a day's records in one change; returns the series.
    qint64 logJobContainers(qint64 days, int jobs)
    {
        qint64 series = 0;
        for (qint64 day = 0; day < days; ++day) {
            const qint64 bucket = today() - (days - day) * 86400;
            for (int job = 0; job < jobs; ++job) {
                const QString name = QStringLiteral("container.job-%1-%2").arg(day).arg(job);
                for (const char* figure : { ".cpu", ".memory" })
                    m_daemons.retainedLog.append(
                        { day + 1, ++series, 86400, bucket, name + QLatin1String(figure), 12.5, 8640 });
            }
        }
        return series;
    }

    // Passes until one reads nothing new; their outcomes added up.
    struct Passes {
        int count = 0;
        qint64 imported = 0;
        qint64 dropped = 0;
        qint64 heldBack = 0;
        std::string printed;
    };
    Passes passesUntilDone(AppViewModel& model, const Server& s)
    {
        Passes passes;
        for (;;) {
            settleUntil([&] { return model.daemonImportInFlight().isEmpty(); });
            testing::internal::CaptureStdout();
            const DaemonImportOutcome outcome = runTask(model.importDaemonData(s, false));
            passes.printed += testing::internal::GetCapturedStdout();
            settleUntil([&] { return model.daemonImportInFlight().isEmpty(); });
            EXPECT_FALSE(outcome.retainedFailure) << passes.printed;
            const bool readNothing = outcome.importedRetainedRecords == 0 && outcome.droppedRetainedRecords == 0;
            passes.heldBack += outcome.heldBackRetainedRecords;
            if (outcome.retainedFailure || readNothing)
                return passes;
            ++passes.count;
            passes.imported += outcome.importedRetainedRecords;
            passes.dropped += outcome.droppedRetainedRecords;
        }
    }

    // A page of `limit` rows: all but the last dated on days spread from 1970
    // to the day before `since`, each naming `names` fresh containers, and the
    // last at `since` itself. Without `since`, every row is such a day.
    static QString floodPage(qint64 since, qint64 limit, int names)
    {
        const qint64 early = since > 0 ? limit - 1 : limit;
        const qint64 days = (since > 0 ? since : QDateTime::currentSecsSinceEpoch()) / 86400 - 1;
        QStringList rows;
        QStringList containers;
        for (qint64 k = 0; k < early; ++k) {
            const qint64 second = (k * days / early) * 86400 + 3600;
            rows.append(FakeDaemonHost::systemRow(second));
            for (int j = 0; j < names; ++j)
                containers.append(QStringLiteral("%1|flood-%2-%3|100|1048576|0|1").arg(second).arg(k).arg(j));
        }
        if (since > 0)
            rows.append(FakeDaemonHost::systemRow(since));
        return QStringLiteral("===NPROC===\n2\n===SYSDATA===\n") + rows.join(QLatin1Char('\n'))
            + QStringLiteral("\n===CONTAINERS===\n") + containers.join(QLatin1Char('\n'))
            + QStringLiteral("\n===DISKS===\n===END===");
    }

    // A page of `limit` rows a day apart from the second asked from (or from
    // 1970), each naming `names` fresh containers: in range, but new series
    // on every day of its data.
    static QString dailyPage(qint64 since, qint64 limit, int names)
    {
        QStringList rows;
        QStringList containers;
        const qint64 first = std::max<qint64>(since, 3600);
        for (qint64 k = 0; k < limit; ++k) {
            const qint64 second = first + k * 86400;
            rows.append(FakeDaemonHost::systemRow(second));
            for (int j = 0; j < names; ++j)
                containers.append(QStringLiteral("%1|day-%2-%3|100|1048576|0|1").arg(second).arg(second).arg(j));
        }
        return QStringLiteral("===NPROC===\n2\n===SYSDATA===\n") + rows.join(QLatin1Char('\n'))
            + QStringLiteral("\n===CONTAINERS===\n") + containers.join(QLatin1Char('\n'))
            + QStringLiteral("\n===DISKS===\n===END===");
    }

    // One maintenance run of the store's history at the clock's time, seen to
    // run: a call while another run is in flight would return at once.
    void maintainHistory()
    {
        const qint64 runs = m_store->finishedMaintenanceRuns();
        m_store->runHistoryMaintenance(m_clock.wallNow()).waitForFinished();
        EXPECT_EQ(m_store->finishedMaintenanceRuns(), runs + 1) << "another maintenance run was in flight";
    }

    int historyReads(const QUuid& id) const
    {
        return int(m_daemons.commandsFor(id).filter(QStringLiteral("===NPROC===")).size());
    }

    // What the history holds of the server, table by table.
    QList<qint64> historyCounts(const QUuid& id)
    {
        QList<qint64> counts;
        for (const char* sql : { "SELECT count(*) FROM history_series WHERE server_id = ?",
                 "SELECT count(*) FROM snapshots WHERE server_id = ?",
                 "SELECT count(*) FROM history_receipts WHERE server_id = ?",
                 "SELECT count(*) FROM history_dirty WHERE server_id = ?" })
            counts.append(storeCount(QLatin1String(sql), id));
        for (const char* table : { "history_5m", "history_hourly", "history_daily" }) {
            counts.append(storeCount(QStringLiteral("SELECT count(*) FROM %1 r JOIN history_series s ON s.id = r.series_id "
                                                    "WHERE s.server_id = ?")
                                         .arg(QLatin1String(table)),
                id));
        }
        return counts;
    }

    DaemonImportOutcome onePass(AppViewModel& model, const Server& s, std::string& printed)
    {
        settleUntil([&] { return model.daemonImportInFlight().isEmpty(); });
        testing::internal::CaptureStdout();
        const DaemonImportOutcome outcome = runTask(model.importDaemonData(s, false));
        printed = testing::internal::GetCapturedStdout();
        settleUntil([&] { return model.daemonImportInFlight().isEmpty(); });
        return outcome;
    }

    qint64 containerSeries(const QUuid& id)
    {
        return storeCount(QStringLiteral("SELECT count(*) FROM history_series "
                                         "WHERE server_id = ? AND metric LIKE 'container.%'"),
            id);
    }
    qint64 containerDailyRows(const QUuid& id)
    {
        return storeCount(QStringLiteral("SELECT count(*) FROM history_daily d JOIN history_series s ON s.id = d.series_id "
                                         "WHERE s.server_id = ? AND s.metric LIKE 'container.%'"),
            id);
    }
};

} // namespace

TEST_F(BusyCollectorHistory, TwentyDaysOfShortLivedContainersAreKeptWithinThePassesOfOneDay)
{
    // A build host: 3,000 job containers over 20 days, 150 a day, each with
    // its CPU and memory series and one daily record of each.
    const Server build = server(QStringLiteral("build"));
    auto model = modelWith(build);
    const qint64 series = logJobContainers(20, 150);
    ASSERT_EQ(series, 6000);

    const Passes passes = passesUntilDone(*model, build);
    EXPECT_EQ(passes.count, 3); // 2,000 records a pass
    EXPECT_EQ(passes.imported, 6000) << passes.printed;
    EXPECT_EQ(passes.dropped, 0);
    EXPECT_EQ(passes.heldBack, 0);
    EXPECT_EQ(containerSeries(build.id), 6000);
    EXPECT_EQ(containerDailyRows(build.id), 6000);
    EXPECT_EQ(passes.printed.find("dropped"), std::string::npos) << passes.printed;
}

TEST_F(BusyCollectorHistory, ACollectorStartingFiftyThousandSeriesInOneDayOfDataAddsOneDaysLimit)
{
    const Server flood = server(QStringLiteral("flood"));
    auto model = modelWith(flood);
    const qint64 bucket = today() - 2 * 86400;
    for (qint64 i = 1; i <= 50000; ++i)
        m_daemons.retainedLog.append({ 1, i, 86400, bucket, QStringLiteral("container.c%1.cpu").arg(i), 1, 86400 });

    const Passes passes = passesUntilDone(*model, flood);
    EXPECT_EQ(passes.count, 25);
    EXPECT_EQ(containerSeries(flood.id), series::maxStartedPerDay);
    EXPECT_EQ(containerDailyRows(flood.id), series::maxStartedPerDay);
    // Only what was stored counts as imported; the rest is said to be dropped.
    EXPECT_EQ(passes.imported, series::maxStartedPerDay);
    EXPECT_EQ(passes.dropped, 50000 - series::maxStartedPerDay);
    const std::string dataDay = QDateTime::fromSecsSinceEpoch(bucket, Qt::UTC).date().toString(Qt::ISODate).toStdString();
    EXPECT_NE(passes.printed.find("Dalvern: retained history sync for flood: dropped 2000 records of new series of its "
                                  "data of "
            + dataDay + " (UTC), past the most a server starts in one day of its data"),
        std::string::npos)
        << passes.printed;
    const std::string storeLine = "started " + std::to_string(series::maxStartedPerDay) + " new series in its data of "
        + dataDay;
    EXPECT_NE(passes.printed.find(storeLine), std::string::npos) << passes.printed;
    EXPECT_EQ(passes.printed.find(storeLine), passes.printed.rfind(storeLine));

    // The series that were started keep their later records.
    m_daemons.retainedLog.append({ 2, 1, 86400, bucket + 86400, QStringLiteral("container.c1.cpu"), 2, 86400 });
    const Passes later = passesUntilDone(*model, flood);
    EXPECT_EQ(later.imported, 1);
    EXPECT_EQ(containerDailyRows(flood.id), series::maxStartedPerDay + 1);
}

TEST_F(BusyCollectorHistory, MonthsOfShortLivedContainersAreReadOverTheDaysTheyTake)
{
    // 125 job containers a day for 100 days: more new series than a day of
    // passes starts. What waits is read again the next day, not dropped.
    const Server build = server(QStringLiteral("build"));
    auto model = modelWith(build);
    const qint64 series = logJobContainers(100, 125);

    const Passes first = passesUntilDone(*model, build);
    EXPECT_EQ(first.dropped, 0);
    EXPECT_GT(first.heldBack, 0);
    EXPECT_EQ(containerSeries(build.id), first.imported);
    EXPECT_EQ(containerSeries(build.id), series::maxStartedPerClockDay);
    EXPECT_NE(first.printed.find("records of new series wait for tomorrow's passes"), std::string::npos)
        << first.printed;

    // The next day (whose first pass may be the model's own).
    m_clock.advance(86400);
    const Passes next = passesUntilDone(*model, build);
    EXPECT_EQ(next.dropped + next.heldBack, 0) << next.printed;
    EXPECT_EQ(containerSeries(build.id), series);
    EXPECT_EQ(containerDailyRows(build.id), series);
}

TEST_F(BusyCollectorHistory, RowsDatedBeforeTheSecondAskedForAreRefusedCountedAndEndThePass)
{
    const Server build = server(QStringLiteral("build"));
    auto model = modelWith(build, QStringLiteral("7"));
    std::string printed;
    EXPECT_EQ(onePass(*model, build, printed).importedSamples, 2) << printed;
    maintainHistory();
    const QList<qint64> before = historyCounts(build.id);

    // Asked from its newest sample on, the collector answers full pages of
    // rows on days back to 1970, each naming fresh containers, ending at the
    // second asked from; calm again after three such pages.
    int hostile = 0;
    m_daemons.historyBy = [&](qint64 since, qint64 limit) {
        return ++hostile <= 3 ? floodPage(since, limit, 20) : floodPage(0, 0, 0);
    };
    const int readsBefore = historyReads(build.id);
    const DaemonImportOutcome outcome = onePass(*model, build, printed);
    EXPECT_EQ(outcome.refusedSamples, DalvernService::historyPageRows - 1) << printed;
    EXPECT_EQ(outcome.importedSamples, 0);
    EXPECT_EQ(historyReads(build.id) - readsBefore, 1) << printed;
    EXPECT_NE(printed.find(QStringLiteral("Dalvern: refused %1 rows dated before the second asked for (%2) for build\n")
                               .arg(DalvernService::historyPageRows - 1)
                               .arg(now() - 60)
                               .toStdString()),
        std::string::npos)
        << printed;
    // Nothing of them is stored, now or once rolled up.
    maintainHistory();
    EXPECT_EQ(historyCounts(build.id), before);
    EXPECT_EQ(containerSeries(build.id), 0);
}

TEST_F(BusyCollectorHistory, AFirstReadingOfNewSeriesOnDayAfterDayStopsAtTheStoresDayShare)
{
    // Every row is in range, each on a day of its own in the last ten years
    // and naming 20 fresh containers (40 series; the first also the four of
    // its root disk). The day's share of the collector's samples takes 499 of
    // them; the rest wait, from the first that does not fit whole.
    const Server build = server(QStringLiteral("build"));
    auto model = modelWith(build);
    const qint64 tenYearsAgo = now() - 3650 * 86400;
    m_daemons.historyBy
        = [&](qint64 since, qint64 limit) { return dailyPage(std::max(since, tenYearsAgo), limit, 20); };
    std::string printed;
    const DaemonImportOutcome outcome = onePass(*model, build, printed);
    const qint64 taken = (series::maxStartedPerClockDay - 4) / 40;
    EXPECT_EQ(outcome.importedSamples, taken) << printed;
    EXPECT_EQ(outcome.heldBackSamples, DalvernService::historyPageRows - taken);
    EXPECT_EQ(containerSeries(build.id), taken * 40);
    EXPECT_NE(printed.find(QStringLiteral("Dalvern: %1 data points for build wait for tomorrow's passes")
                               .arg(DalvernService::historyPageRows - taken)
                               .toStdString()),
        std::string::npos)
        << printed;
    EXPECT_NE(printed.find("new series from its collector's raw samples today"), std::string::npos) << printed;
    // The pass read on no further than the page it held back (the next one
    // was already asked for), and the next pass of the day stores nothing new.
    EXPECT_EQ(historyReads(build.id), 2);
    const DaemonImportOutcome again = onePass(*model, build, printed);
    EXPECT_EQ(again.importedSamples, 0) << printed;
    EXPECT_EQ(again.heldBackSamples, DalvernService::historyPageRows - 1);
    EXPECT_EQ(again.refusedSamples, 0);
    maintainHistory();
    EXPECT_EQ(containerSeries(build.id), taken * 40);
}
