// Threshold evaluation, messages and the custom-command cooldown.

#include "alerts/AlertService.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// Completes both requests at once and drops them, so the tests judge evaluate() by its return
// value alone.
class NoNotifications : public NotificationCenter {
public:
    QCoro::Task<void> requestAuthorization() override { co_return; }
    QCoro::Task<void> add(NotificationRequest) override { co_return; }
};

// Holds one server, one service and the metric states between polls. The service returns new
// states instead of changing the map it is given, so a test that spans polls must copy
// result.states back into states. Custom-command cooldowns live in the service and carry over
// without that.
class AlertEvaluation : public ::testing::Test {
protected:
    // The service gets its time from the fixture's clock through the captured pointer; clock is
    // declared before service, so it is initialised by then.
    AlertEvaluation()
        : service(std::make_unique<NoNotifications>(), [this] { return clock; })
    {
        server.name = QStringLiteral("db1");
        // By position: the CPU pair 80 and 90, the memory pair 50 and 95, the disk pair 80 and 90,
        // then a warm-up of 0, so a value at its limit alerts on the first poll.
        server.thresholds = { 80, 90, 50, 95, 80, 90, 0, 60 };
    }

    // A quiet baseline: CPU at 10% and memory at 9.8% lie below their warning limits and there are
    // no disks, so an alert comes from what a test changes.
    ServerStats sample(double cpu = 10) const
    {
        ServerStats stats;
        stats.cpu = { cpu, 4 };
        stats.memory = { 1024, 100, 924, 9.8 };
        return stats;
    }

    AlertService::Evaluation evaluate(const ServerStats& stats, const QDateTime& now)
    {
        // The service's own clock and the time passed in are kept equal, so cooldown and state
        // timestamps cannot drift apart.
        clock = now;
        return service.evaluate(stats, server, states, now);
    }

    QDateTime clock = start;
    AlertService service;
    Server server = Server::makeNew();
    AlertStates states;
};

// The percentage is independent of the sizes: the defaults are 91.6% full whatever percent says.
// Expected messages can therefore pair 95.0% with 45.8G / 50.0G.
DiskStats disk(const char* filesystem, const char* mountPoint, double percent, double used = 45.8, double total = 50)
{
    return { QString::fromUtf8(filesystem), QString::fromUtf8(mountPoint), total, used, total - used, percent };
}

TEST_F(AlertEvaluation, CpuMessagesPrintTheValueAndTheThresholdOfTheFiredLevel)
{
    struct Case {
        double value;
        double critical;
        AlertSeverity severity;
        const char* message;
    };
    // Severity follows the raw value, while the message rounds it to one decimal: 89.99 prints as
    // 90.0% but is still a warning. A threshold loses its fraction instead, so 85.9 prints as 85%.
    // The last row shows that equality fires even at 100.
    const Case cases[] = {
        { 90.0, 90, AlertSeverity::critical, "CPU usage at 90.0% (threshold: 90%)" },
        { 89.99, 90, AlertSeverity::warning, "CPU usage at 90.0% (threshold: 80%)" },
        { 93.44, 85.9, AlertSeverity::critical, "CPU usage at 93.4% (threshold: 85%)" },
        { 100, 100, AlertSeverity::critical, "CPU usage at 100.0% (threshold: 100%)" },
    };
    // The returned states are not stored, so each case starts from an empty map and raises a fresh
    // alert.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        server.thresholds.cpuCritical = c.critical;
        const auto result = evaluate(sample(c.value), start);
        ASSERT_EQ(result.alerts.size(), 1);
        const MonitorAlert& alert = result.alerts[0];
        EXPECT_EQ(alert.message, QString::fromUtf8(c.message));
        EXPECT_EQ(alert.severity, c.severity);
        EXPECT_EQ(alert.category, AlertCategory::cpu);
        EXPECT_EQ(alert.serverId, server.id);
        EXPECT_EQ(alert.serverName, QStringLiteral("db1"));
        EXPECT_EQ(alert.timestamp, start);
        EXPECT_FALSE(alert.isRead);
        EXPECT_EQ(result.states.value(AlertMetricKey::cpu()), MetricAlertState::alerting(start, c.severity));
    }
}

TEST_F(AlertEvaluation, MemoryAtExactlyTheWarningThresholdAlerts)
{
    ServerStats stats = sample();
    // The percentage is exactly the warning limit of 50, which counts as reached. Megabytes are
    // cut, not rounded: 512.9 prints as 512MB.
    stats.memory = { 1024, 512.9, 511.1, 50.0 };
    const auto result = evaluate(stats, start);
    ASSERT_EQ(result.alerts.size(), 1);
    EXPECT_EQ(result.alerts[0].message, QStringLiteral("Memory usage at 50.0% (512MB / 1024MB)"));
    EXPECT_EQ(result.alerts[0].severity, AlertSeverity::warning);
    EXPECT_EQ(result.alerts[0].category, AlertCategory::memory);
}

TEST_F(AlertEvaluation, FiguresBeyondIntegersAreWrittenWithoutStopping)
{
    ServerStats stats = sample();
    // Neither infinity nor 1e30 fits an integer type, and converting them would be undefined in
    // C++. The long figure expected below is the exact value of the double nearest to 1e30.
    stats.memory = { std::numeric_limits<double>::infinity(), 1e30, 0, 99 };
    // Comparisons with NaN are false, so 85 misses the critical level and falls through to the
    // warning limit of 80.
    server.thresholds.cpuCritical = std::numeric_limits<double>::quiet_NaN();
    stats.cpu.usagePercent = 85;
    const auto result = evaluate(stats, start);
    ASSERT_EQ(result.alerts.size(), 2);
    EXPECT_EQ(result.alerts[0].message, QStringLiteral("CPU usage at 85.0% (threshold: 80%)"));
    EXPECT_TRUE(result.alerts[1].message.startsWith(QStringLiteral("Memory usage at 99.0% (1000000000000000019884624838656MB / inf")));
}

TEST_F(AlertEvaluation, WarmUpDelaysTheAlertAcrossPolls)
{
    server.thresholds.warmupSeconds = 30;
    // The poll at 0 starts the warm-up, 10 is still inside it, and 30 meets it exactly and alerts.
    // At 40 the metric is already alerting, so nothing is repeated.
    const QList<std::pair<double, qsizetype>> polls { { 0, 0 }, { 10, 0 }, { 30, 1 }, { 40, 0 } };
    for (const auto& [seconds, alerts] : polls) {
        const auto result = evaluate(sample(85), start.addSecs(qint64(seconds)));
        EXPECT_EQ(result.alerts.size(), alerts) << "at " << seconds;
        states = result.states;
    }
    // The alerting state dates from the poll that fired, not from the first high reading.
    EXPECT_EQ(states.value(AlertMetricKey::cpu()), MetricAlertState::alerting(start.addSecs(30), AlertSeverity::warning));
}

TEST_F(AlertEvaluation, OneDiskAlertPerFilesystemAndHiddenBootMounts)
{
    ServerStats stats = sample();
    // The first mount of /dev/sdb1 speaks for the filesystem: /srv raises no second alert although
    // it is fuller. /boot is hidden because other disks are present.
    stats.disk = { disk("/dev/sdb1", "/data", 95), disk("/dev/sdb1", "/srv", 96), disk("/dev/sda1", "/", 91.5),
        disk("/dev/sda2", "/boot", 99) };
    const auto result = evaluate(stats, start);
    ASSERT_EQ(result.alerts.size(), 2);
    EXPECT_EQ(result.alerts[0].message, QStringLiteral("Disk /data (/dev/sdb1) at 95.0% (threshold: 90%, 45.8G / 50.0G)"));
    EXPECT_EQ(result.alerts[1].message, QStringLiteral("Disk / (/dev/sda1) at 91.5% (threshold: 90%, 45.8G / 50.0G)"));
    EXPECT_EQ(result.alerts[1].category, AlertCategory::disk);
    // A mount whose alert was suppressed as a duplicate still enters the alerting phase, whereas
    // the hidden /boot stays normal despite its 99%.
    EXPECT_EQ(result.states.value(AlertMetricKey::disk("/srv")).phase, MetricAlertState::Phase::alerting);
    EXPECT_EQ(result.states.value(AlertMetricKey::disk("/boot")), MetricAlertState::normal());
    EXPECT_EQ(result.states.size(), 6); // cpu, memory and four disks
}

TEST_F(AlertEvaluation, BootMountsAreEvaluatedWhenNothingElseIsThereOrWhenEnabled)
{
    ServerStats stats = sample();
    stats.disk = { disk("/dev/sda1", "/boot", 99), disk("/dev/sda2", "/boot/efi", 85) };
    // With only boot mounts in the sample they are not hidden: 99 and 85 both reach the disk
    // warning limit of 80.
    EXPECT_EQ(evaluate(stats, start).alerts.size(), 2);

    // Enabling /boot brings it back although / is present, and excluding /data silences its 99%.
    // The root disk at 10% is below the limits, which leaves one alert.
    server.enabledDiskMounts = { QStringLiteral("/boot") };
    server.excludedDiskMounts = { QStringLiteral("/data") };
    stats.disk = { disk("/dev/sda1", "/boot", 99), disk("/dev/sdb1", "/data", 99), disk("/dev/sdc1", "/", 10) };
    const auto result = evaluate(stats, start);
    ASSERT_EQ(result.alerts.size(), 1);
    EXPECT_TRUE(result.alerts[0].message.startsWith(QStringLiteral("Disk /boot ")));
}

TEST_F(AlertEvaluation, ADisappearedDiskLeavesTheStateMap)
{
    // A state left from an earlier poll, for a mount the new sample does not list; the returned
    // map must not carry it on.
    states.insert(AlertMetricKey::disk("/old"), MetricAlertState::alerting(start, AlertSeverity::warning));
    const auto result = evaluate(sample(), start);
    EXPECT_FALSE(result.states.contains(AlertMetricKey::disk("/old")));
}

TEST_F(AlertEvaluation, CustomCommandAlertsHaveACooldownPerServerAndCommand)
{
    CustomCommandResult failing;
    failing.commandId = QUuid::createUuid();
    failing.label = QStringLiteral("Queue length");
    failing.output = QStringLiteral("42");
    failing.isAlert = true;
    // Copied after the id is set, so both results belong to the same command and share its
    // cooldown.
    CustomCommandResult quiet = failing;
    quiet.isAlert = false;

    ServerStats alerting = sample();
    alerting.customResults = { failing };
    ServerStats calm = sample();
    calm.customResults = { quiet };

    struct Poll {
        qint64 seconds;
        const ServerStats* stats;
        qsizetype alerts;
    };
    // The alert at 0 opens a cooldown of 300 seconds, and the calm poll at 100 does not reset it.
    // So 299 is silent and 300 fires again; 599 is only 299 seconds after that second alert. The
    // fixture's states stay empty throughout, which shows the service itself remembers the
    // cooldown.
    for (const Poll& poll : { Poll { 0, &alerting, 1 }, Poll { 100, &calm, 0 }, Poll { 299, &alerting, 0 },
             Poll { 300, &alerting, 1 }, Poll { 599, &alerting, 0 } }) {
        const auto result = evaluate(*poll.stats, start.addSecs(poll.seconds));
        ASSERT_EQ(result.alerts.size(), poll.alerts) << "at " << poll.seconds;
        if (poll.alerts) {
            EXPECT_EQ(result.alerts[0].message, QStringLiteral("Queue length: 42"));
            EXPECT_EQ(result.alerts[0].severity, AlertSeverity::warning);
            EXPECT_EQ(result.alerts[0].category, AlertCategory::custom);
        }
        EXPECT_EQ(result.states.size(), 2); // custom commands have no state
    }

    // The same command on another server has its own cooldown.
    server.id = QUuid::createUuid();
    // One second after the other server's last alert, so a cooldown keyed by command alone would
    // have silenced it.
    EXPECT_EQ(evaluate(alerting, start.addSecs(301)).alerts.size(), 1);
}

TEST_F(AlertEvaluation, NotificationRequests)
{
    const MonitorAlert critical = MonitorAlert::raise(server.id, QStringLiteral("db1"), AlertSeverity::critical,
        AlertCategory::disk, QStringLiteral("Disk / (/dev/sda1) at 95.0% (threshold: 90%, 47.5G / 50.0G)"), start);
    const NotificationRequest request = AlertService::notificationRequest(critical);
    EXPECT_EQ(request.title, QStringLiteral("Critical: db1"));
    EXPECT_EQ(request.body, critical.message);
    EXPECT_EQ(request.categoryIdentifier, QStringLiteral("SERVER_ALERT"));
    // The request carries the alert's own id, in upper case and without braces, so the two can be
    // matched.
    EXPECT_EQ(request.identifier, critical.id.toString(QUuid::WithoutBraces).toUpper());

    // The copy differs in severity alone, which isolates the title's prefix.
    MonitorAlert warning = critical;
    warning.severity = AlertSeverity::warning;
    EXPECT_EQ(AlertService::notificationRequest(warning).title, QStringLiteral("Warning: db1"));
}

} // namespace
