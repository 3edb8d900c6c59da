// A daemon whose database was damaged or altered: its raw rows and averaged
// levels carry figures no server can have (CPU of 9,000,000,000 %, memory
// of 1e300, used memory far above the total, loads of 9e13, negative disks,
// -7 cores, an uptime of 2^63 - 1 s, buckets of 2^62 samples). Imported,
// they are read as the live parser reads such figures, so the server's
// charts, its alerts and its export show figures a server can have.

#include "ModelFixture.h"

#include "model/JsonCoding.h"
#include "ui/charts/data/ServerChartData.h"

#include <QFile>

#include <cmath>

namespace {

constexpr double maxAmount = 9007199254740992.0; // 2^53
constexpr double maxLoad = 4194304.0;            // 2^22

class DamagedDaemonHistory : public ModelFixture {
protected:
    DamagedDaemonHistory() { m_fakeDaemons = true; }

    qint64 now() const { return m_clock.wallNow().toSecsSinceEpoch(); }

    // Two raw seconds a minute apart: ts, cpu (basis points), memory total,
    // used (2^53 MB less a little) and available (bytes), loads (x 100), disk
    // totals, uptime.
    QString historyAnswer() const
    {
        QString rows;
        QString containers;
        QString disks;
        for (const qint64 second : { now() - 120, now() - 60 }) {
            const QString ts = QString::number(second);
            rows += ts + QStringLiteral("|900000000000|1|9e21|-8589934592|9e15|-150|1e300|0|0|9223372036854775807\n");
            containers += ts + QStringLiteral("|api|1e14|1e300|0|1\n") + ts + QStringLiteral("|worker|-500|-1|0|1\n");
            disks += ts + QStringLiteral("|/|/dev/sda1|-1073741824|536870912\n") + ts
                + QStringLiteral("|/data|/dev/sdb1|1e300|1e301\n");
        }
        return QStringLiteral("===NPROC===\n-7\n===SYSDATA===\n") + rows + QStringLiteral("===CONTAINERS===\n") + containers
            + QStringLiteral("===DISKS===\n") + disks + QStringLiteral("===END===\n");
    }

    // The same figures in the averaged levels, in two buckets of each level
    // (four of five minutes, so that a chart point holds two), each said to
    // hold 2^62 samples.
    QStringList retainedLines() const
    {
        const struct {
            const char* key;
            const char* value;
        } figures[] = {
            { "cpu", "9000000000" },
            { "cores", "1e300" },
            { "mem.total", "-5" },
            { "mem.used", "9e15" },
            { "mem.percent", "1e300" },
            { "load.1", "9e13" },
            { "docker.running", "-3" },
            { "disk./.total", "-5" },
            { "disk./.used", "1e300" },
            { "disk./.percent", "1e300" },
            { "container.api.cpu", "1e12" },
            { "container.api.memory", "1e300" },
        };
        QStringList lines;
        qint64 change = 0;
        for (const qint64 level : { 300, 3600, 86400 }) {
            for (qint64 i = 0; i < (level == 300 ? 4 : 2); ++i) {
                const qint64 bucket = (now() - 3 * 86400) / level * level + i * level;
                ++change;
                qint64 series = 0;
                for (const auto& figure : figures) {
                    const QString value = QString::fromLatin1(figure.value);
                    lines.append(QStringLiteral("%1|%2|%3|%4|").arg(change).arg(++series).arg(level).arg(bucket)
                        + QString::fromLatin1(QByteArray(figure.key).toHex()) + u'|' + value + u'|' + value + u'|'
                        + value + QStringLiteral("|4611686018427387904"));
                }
            }
        }
        return lines;
    }

    QList<ServerStats> storedHistory(const QUuid& id)
    {
        const QDateTime to = m_clock.wallNow();
        return runTask(history(m_store.get(), id, to.addDays(-30), to, AppViewModel::historyMaxPoints));
    }
    static QCoro::Task<QList<ServerStats>> history(StatsStore* store, QUuid id, QDateTime from, QDateTime to,
        int points)
    {
        QFuture<QList<ServerStats>> read = store->aggregatedSnapshots(id, from, to, points);
        co_return co_await read;
    }
};

// Every figure of a sample, and of the aggregates it carries, as a server can have it.
void expectPlausible(const ServerStats& s)
{
    const auto percent = [](double v) { return std::isfinite(v) && v >= 0 && v <= 100; };
    const auto amount = [](double v) { return std::isfinite(v) && v >= 0 && v <= maxAmount; };
    EXPECT_TRUE(percent(s.cpu.usagePercent)) << s.cpu.usagePercent;
    EXPECT_GE(s.cpu.coreCount, 1);
    EXPECT_LE(s.cpu.coreCount, 65536);
    EXPECT_TRUE(amount(s.memory.totalMB) && amount(s.memory.usedMB) && amount(s.memory.availableMB));
    EXPECT_LE(s.memory.usedMB, s.memory.totalMB);
    EXPECT_LE(s.memory.availableMB, s.memory.totalMB);
    EXPECT_LE(s.uptime.size(), 40) << s.uptime.toStdString();
    EXPECT_TRUE(percent(s.memory.usagePercent)) << s.memory.usagePercent;
    for (const double load : s.loadAverage)
        EXPECT_TRUE(load >= 0 && load <= maxLoad) << load;
    for (const DiskStats& d : s.disk) {
        EXPECT_TRUE(amount(d.totalGB) && amount(d.usedGB) && amount(d.availableGB)) << d.mountPoint.toStdString();
        EXPECT_TRUE(percent(d.usagePercent)) << d.usagePercent;
    }
    for (const DockerContainer& c : s.docker.containers) {
        EXPECT_TRUE(c.cpuPercent >= 0 && c.cpuPercent <= 100.0 * 65536) << c.cpuPercent;
        EXPECT_TRUE(amount(c.memoryUsageMB)) << c.memoryUsageMB;
    }
    EXPECT_GE(s.docker.totalRunning, 0);
    EXPECT_GE(s.docker.totalStopped, 0);
    for (auto it = s.retention.cbegin(); it != s.retention.cend(); ++it) {
        const MetricAggregate& a = it.value();
        const bool isPercent = it.key() == QLatin1String("cpu") || it.key().endsWith(QLatin1String(".percent"));
        EXPECT_TRUE(a.low <= a.average && a.average <= a.high) << it.key().toStdString();
        EXPECT_TRUE(amount(a.low) && amount(a.high)) << it.key().toStdString() << " " << a.low << " " << a.high;
        EXPECT_TRUE(!isPercent || a.high <= 100) << it.key().toStdString() << " " << a.high;
        // At most a sample a second of the 30 days charted.
        EXPECT_TRUE(a.count >= 1 && a.count <= 30 * 86400) << it.key().toStdString() << " " << a.count;
    }
}

} // namespace

TEST_F(DamagedDaemonHistory, IsChartedAlertedOnAndExportedWithFiguresAServerCanHave)
{
    // The default levels, raised at once.
    Server web = server(QStringLiteral("web"));
    web.thresholds.warmupSeconds = 0;
    m_daemons.versions.insert(web.id, QStringLiteral("8"));
    m_daemons.historyAnswer = historyAnswer();
    m_daemons.retainedLines = retainedLines();
    saveServers({ web });
    // The charts read the levels under a stored policy.
    m_store->setHistoryPolicy(HistorySetting::defaultSetting().policy).waitForFinished();
    auto model = makeModel();

    testing::internal::CaptureStdout();
    const DaemonImportOutcome outcome = runTask(model->importDaemonData(web, false));
    const std::string printed = testing::internal::GetCapturedStdout();
    settleUntil([&] { return model->daemonImportInFlight().isEmpty(); });
    ASSERT_EQ(outcome.result, DaemonImportOutcome::Result::imported) << printed;
    EXPECT_EQ(outcome.importedSamples, 2) << printed;
    EXPECT_EQ(outcome.importedRetainedRecords, 96) << printed;
    EXPECT_EQ(outcome.skippedRetainedRecords, 0) << printed;

    // What the charts read: the raw samples of the last hour, and the levels
    // of the last 30 days (the export's too).
    model->openServerHistory(web);
    settleUntil([&] { return model->statsHistory().value(web.id).size() == 2; });
    const QList<ServerStats> raw = model->statsHistory().value(web.id);
    const QList<ServerStats> month = storedHistory(web.id);
    ASSERT_EQ(raw.size(), 2);
    ASSERT_GE(month.size(), 2);
    for (const ServerStats& s : raw + month) {
        SCOPED_TRACE(s.timestamp.toString(Qt::ISODate).toStdString());
        expectPlausible(s);
    }
    EXPECT_GT(month.first().retentionInterval, 0);
    // Points of a few hours each hold two or more buckets of 2^62 samples.
    const QDateTime days = m_clock.wallNow().addDays(-3).addSecs(-3600);
    const QList<ServerStats> wide = runTask(history(m_store.get(), web.id, days, days.addDays(1), 8));
    ASSERT_FALSE(wide.isEmpty());
    for (const ServerStats& s : wide) {
        SCOPED_TRACE(s.timestamp.toString(Qt::ISODate).toStdString());
        expectPlausible(s);
    }
    EXPECT_FALSE(month.first().retention.isEmpty());
    const ServerStats& newest = raw.last();
    EXPECT_EQ(newest.source, StatsSource::daemon);
    EXPECT_EQ(newest.retentionInterval, 0);
    EXPECT_DOUBLE_EQ(newest.cpu.usagePercent, 100);
    EXPECT_EQ(newest.cpu.coreCount, 1);
    EXPECT_DOUBLE_EQ(newest.memory.usagePercent, 100);
    EXPECT_EQ(newest.loadAverage, (QList<double> { 0, 0, 0 }));
    EXPECT_EQ(newest.uptime, QString());

    // Charts: every point of every series a server can have.
    const double to = double(now());
    for (const auto& [samples, window] : { std::pair { raw, ChartWindow { to - 3600, to } },
             std::pair { month, ChartWindow { to - 30 * 86400.0, to } } }) {
        const ServerChartData chart = ServerChartData::compute(samples, window);
        ASSERT_FALSE(chart.cpu.isEmpty());
        for (const QList<ChartPoint>* series : { &chart.cpu, &chart.memUsed, &chart.memTotal, &chart.load1,
                 &chart.load5, &chart.load15 }) {
            for (const ChartPoint& point : *series)
                EXPECT_TRUE(std::isfinite(point.value) && point.value >= 0 && point.value <= maxAmount) << point.value;
        }
        for (const ChartPoint& point : chart.cpu)
            EXPECT_LE(point.value, 100);
        for (const RetainedChartPoint& band : chart.bandPoints(QStringLiteral("cpu")))
            EXPECT_LE(band.high, 100);
    }

    // Alerts: the texts carry figures a server can have.
    QList<MonitorAlert> alerts;
    AlertStates states;
    for (const ServerStats& s : raw) {
        const AlertService::Evaluation evaluation = m_alertService.evaluate(s, web, states, s.timestamp);
        states = evaluation.states;
        alerts += evaluation.alerts;
    }
    ASSERT_FALSE(alerts.isEmpty());
    for (const MonitorAlert& alert : alerts) {
        EXPECT_LT(alert.message.size(), 120) << alert.message.toStdString();
        EXPECT_FALSE(alert.message.contains(QStringLiteral("9000000000"))) << alert.message.toStdString();
    }

    // The export: no figure past what a server can have, none negative.
    const QString path = runTask(model->exportCSV(web));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QFile::remove(path);
    ASSERT_EQ(lines.size(), month.size() + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), 13) << lines[i].toStdString();
        for (const int column : { 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12 }) {
            EXPECT_LT(fields[column].size(), 20) << lines[i].toStdString();
            EXPECT_FALSE(fields[column].startsWith(u'-')) << lines[i].toStdString();
        }
        EXPECT_NE(fields[2], QStringLiteral("0")) << lines[i].toStdString(); // cores
        EXPECT_LE(fields[4].toDouble(), fields[3].toDouble()) << lines[i].toStdString(); // used, total
    }
    EXPECT_TRUE(lines.last().startsWith(json::dateText(month.last().timestamp) + QStringLiteral(",100.0,1,")))
        << lines.last().toStdString();
}
