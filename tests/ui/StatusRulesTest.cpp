// The plain functions behind the shell's views: health and status colours,
// the tray icon's symbol, percent texts, pulses and tooltips, relative times.

#include "FixtureModel.h"
#include "ModelTestAccess.h"
#include "ui/shell/RelativeTime.h"
#include "ui/shell/ServerStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Feeds small inputs to the rules and compares the returned tone, text or icon name with literals.
// The tone cases use samples built by hand, while the icon and pulse tests put a FixtureModel into
// a state first and then ask about it. Clock-dependent rules get fixed times. The tables carry a
// label or the input value into the failure message, since one loop runs many cases.
ServerStats sample(double cpu, double memory, QList<DiskStats> disks = {})
{
    ServerStats stats;
    stats.cpu = { cpu, 4 };
    // The four values agree with one another: a memory of 90 gives 8000, 7200, 800 and 90. A NaN
    // spreads to the last three.
    stats.memory = { 8000, 8000 * memory / 100, 8000 - 8000 * memory / 100, memory };
    stats.disk = disks;
    return stats;
}

DiskStats disk(const QString& mount, double percent)
{
    DiskStats d;
    d.mountPoint = mount;
    d.usagePercent = percent;
    return d;
}

} // namespace

// The limits are inclusive: 90 is already critical and 70 already a warning, while 74.99 against
// 75 is still ok. An error outranks a quiet sample, and a disk at 99 leaves the tone alone. NaN
// compares false with any threshold, so it has to end as ok.
TEST(StatusRules, RowToneFirstMatchWins)
{
    Server server = Server::makeNew(); // thresholds 70/90 CPU, 75/90 memory
    struct Case {
        const char* what;
        bool error;
        // Without a value the server gets no entry in the hash, which is a different case from a
        // sample of zeros.
        std::optional<ServerStats> stats;
        StatusTone tone;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "error with a quiet sample", true, sample(5, 5), StatusTone::unreachable },
        { "no sample", false, std::nullopt, StatusTone::unknown },
        { "CPU at critical", false, sample(90, 5), StatusTone::critical },
        { "memory at critical", false, sample(5, 90), StatusTone::critical },
        { "CPU at warning", false, sample(70, 5), StatusTone::warning },
        { "memory just under warning", false, sample(5, 74.99), StatusTone::ok },
        { "disk over its threshold", false, sample(5, 5, { disk("/", 99) }), StatusTone::ok },
        { "not a number", false, sample(nan, nan), StatusTone::ok },
    };
    for (const Case& c : cases) {
        // Fresh hashes for each case, so an error or sample from an earlier row cannot decide a
        // later one.
        QHash<QUuid, QString> errors;
        QHash<QUuid, ServerStats> latest;
        if (c.error)
            errors.insert(server.id, QStringLiteral("Unable to reach server"));
        if (c.stats)
            latest.insert(server.id, *c.stats);
        EXPECT_EQ(serverStatusTone(server, errors, latest), c.tone) << c.what;
    }
    const TarnelTheme theme = TarnelTheme::forLook(Look::light);
    EXPECT_EQ(statusToneColor(StatusTone::unreachable, theme), theme.color(ThemeColor::orange));
    EXPECT_EQ(statusToneColor(StatusTone::unknown, theme), theme.color(ThemeColor::gray));
}

// Fractions are cut, not rounded: 99.9 shows 99%, so 100% appears only once it is reached, and
// -0.5 shows 0% without a sign. NaN, the infinities and 1e30 give a dash. As 1e30 is finite, a
// test for finiteness alone would let it through to an integer conversion that is undefined out of
// range.
TEST(StatusRules, PercentLabels)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> cases[] = {
        { 42.7, "C:42%" }, { 99.9, "C:99%" }, { 0.4, "C:0%" }, { -0.5, "C:0%" }, { 100, "C:100%" },
        { nan, "C:\u2014" }, { inf, "C:\u2014" }, { -inf, "C:\u2014" }, { 1e30, "C:\u2014" },
    };
    // The dash takes several bytes in the literal, so it needs fromUtf8; fromLatin1 would make a
    // separate character of each byte.
    for (const auto& [value, text] : cases)
        EXPECT_EQ(percentLabel(QStringLiteral("C:"), value), QString::fromUtf8(text)) << value;
}

// Three symbols are expected: 0percent while monitoring is off, whatever the load; 33percent while
// nothing counts against a server; 100percent once one is at its warning or unreachable. Snoozing
// does not lower the symbol, but disabling the server does.
TEST(StatusRules, MenuBarIconName)
{
    struct Case {
        const char* what;
        bool monitoring;
        // Gets the server by reference to a local copy. A changed setting reaches the model
        // through updateServer, so the rows that edit the copy have to call it.
        std::function<void(FixtureModel&, Server&)> arrange;
        const char* icon;
    };
    const Case cases[] = {
        { "monitoring off, server over its warning", false,
            [](FixtureModel& f, Server& s) { f.poll(s, CannedFleet::output(95, 10)); },
            "gauge.with.dots.needle.0percent" },
        { "no sample yet", true, [](FixtureModel&, Server&) {}, "gauge.with.dots.needle.33percent" },
        { "CPU exactly at its warning", true, [](FixtureModel& f, Server& s) { f.poll(s, CannedFleet::output(70, 10)); },
            "gauge.with.dots.needle.100percent" },
        { "hidden disk over its warning", true,
            [](FixtureModel& f, Server& s) {
                // The mount is excluded before the poll, so the 99 arrives when the disk is
                // already hidden.
                s.excludedDiskMounts.insert(QStringLiteral("/"));
                f.model().updateServer(s);
                f.poll(s, CannedFleet::output(10, 10, 99));
            },
            "gauge.with.dots.needle.33percent" },
        { "snoozed server over its warning", true,
            [](FixtureModel& f, Server& s) {
                f.poll(s, CannedFleet::output(85, 10));
                f.model().snooze(s.id, SnoozeDuration::hours1);
            },
            "gauge.with.dots.needle.100percent" },
        { "unreachable with a quiet older sample", true,
            [](FixtureModel& f, Server& s) {
                f.poll(s, CannedFleet::output(10, 10));
                // A poll without output stands for a failed one. The quiet sample from the poll
                // before could not raise the symbol, so the failure must.
                f.poll(s, std::nullopt);
            },
            "gauge.with.dots.needle.100percent" },
        { "disabled and unreachable", true,
            [](FixtureModel& f, Server& s) {
                f.poll(s, CannedFleet::output(10, 10));
                f.poll(s, std::nullopt);
                // Same two polls as the row above; the switched-off flag alone brings the result
                // from 100percent back to 33percent.
                s.isEnabled = false;
                f.model().updateServer(s);
            },
            "gauge.with.dots.needle.33percent" },
    };
    for (const Case& c : cases) {
        FixtureModel fixture;
        Server server = fixture.addServer(fixture.makeServer(QStringLiteral("a")));
        // A second server that is not polled stands beside the first, so the symbol has to follow
        // the worse of the two.
        fixture.addServer(fixture.makeServer(QStringLiteral("quiet")));
        c.arrange(fixture, server);
        if (c.monitoring)
            fixture.model().startMonitoring();
        EXPECT_EQ(menuBarIconName(fixture.model()), QString::fromLatin1(c.icon)) << c.what;
        fixture.model().stopMonitoring();
    }
}

// Each server of the standard fleet stands for one pulse. The second half sets several metric
// states on the healthy server, so its pulse has to be checked before that.
TEST(StatusRules, PulsePrecedenceAndTooltip)
{
    FixtureModel fixture;
    const StandardFleet fleet = fixture.populate();
    AppViewModel& model = fixture.model();
    EXPECT_EQ(serverPulse(model, fleet.critical.id), SidebarPulse::alerting);
    EXPECT_EQ(serverPulse(model, fleet.warming.id), SidebarPulse::warming);
    EXPECT_EQ(serverPulse(model, fleet.recovering.id), SidebarPulse::recovering);
    EXPECT_EQ(serverPulse(model, fleet.healthy.id), SidebarPulse::none);
    EXPECT_FALSE(pulseAnimates(SidebarPulse::alerting));
    EXPECT_TRUE(pulseAnimates(SidebarPulse::warming));

    // Two warming metrics give two lines, CPU first.
    const QDateTime now = fixture.clock().wallNow();
    // The tooltip names a custom metric by the first four hex digits of this id in capitals, so
    // 1a2b3c4d becomes 1A2B.
    const QUuid command = QUuid::fromString(QStringLiteral("1a2b3c4d-0000-4000-8000-000000000000"));
    // Memory is given before CPU and the disk last, so the expected order CPU, Custom, Disk,
    // Memory must come from sorting in the tooltip.
    model.alertStates().update(fleet.healthy.id,
        { { AlertMetricKey::memory(), MetricAlertState::warming(now, AlertSeverity::warning) },
            { AlertMetricKey::cpu(), MetricAlertState::warming(now, AlertSeverity::warning) },
            { AlertMetricKey::custom(command), MetricAlertState::alerting(now, AlertSeverity::warning) },
            { AlertMetricKey::disk(QStringLiteral("/var")), MetricAlertState::recovering(now, AlertSeverity::critical) } });
    EXPECT_EQ(alertStateTooltip(model, fleet.healthy.id),
        QStringLiteral("CPU: warming\nCustom(1A2B): alerting\nDisk /var: recovering\nMemory: warming"));
    EXPECT_EQ(alertStateTooltip(model, fleet.errorWithOlderSample.id), QStringLiteral("Connection error"));
    // No states and no error give an empty text, and so no tooltip. The comparison also accepts an
    // empty string that is not null.
    EXPECT_EQ(alertStateTooltip(model, fleet.neverPolled.id), QString());
}

// Units are cut down to whole ones: 3599 seconds is 59 min., and 800 days is 2 yr. because 800 /
// 365 is about 2.19. A unit takes over exactly at its start, as 60, 3600, 86400 and 7 days show.
// The row with -300 puts the time 300 seconds after now and reads as the future.
TEST(StatusRules, AbbreviatedRelativeTime)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const std::pair<qint64, const char*> cases[] = {
        { 0, "now" }, { 12, "12 sec. ago" }, { 59, "59 sec. ago" }, { 60, "1 min. ago" }, { 3599, "59 min. ago" },
        { 3600, "1 hr. ago" }, { 86400, "1 day ago" }, { 2 * 86400, "2 days ago" }, { 7 * 86400, "1 wk. ago" },
        { 45 * 86400, "1 mo. ago" }, { 800 * 86400, "2 yr. ago" }, { -300, "in 5 min." },
    };
    for (const auto& [ago, text] : cases)
        EXPECT_EQ(abbreviatedRelativeTime(now.addSecs(-ago), now), QString::fromLatin1(text)) << ago;
}

// 75 seconds are one full minute and 15 seconds, and the 15 are dropped from the text.
TEST(StatusRules, TimeOfDayWithoutSeconds)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1800000000 + 75, Qt::UTC); // 08:01:15 UTC
    EXPECT_EQ(shortTimeText(at), QStringLiteral("08:01"));
    EXPECT_EQ(shortDateText(at), QStringLiteral("15 Jan 2027"));
}
