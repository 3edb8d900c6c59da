/*
 * Checks how the tracker keeps the alert states of each server by metric key, when it signals a
 * change, and how soon it wants the next check. An update replaces the whole set of a server and
 * drops normal states, so a missing key reads back as normal. Updating or clearing signals
 * unconditionally, while assigning the full table signals only if it differs. The delay is
 * computed from the stored states, the two configured times and a time passed in, so the results
 * don't depend on the clock.
 */
#include "alerts/AlertStateTracker.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

MetricAlertState warming() { return MetricAlertState::warming(now, AlertSeverity::warning); }
MetricAlertState recovering() { return MetricAlertState::recovering(now, AlertSeverity::critical); }
MetricAlertState alertingSince(qint64 secondsAgo)
{
    return MetricAlertState::alerting(now.addSecs(-secondsAgo), AlertSeverity::warning);
}

TEST(AlertStateTracker, UpdateKeepsOnlyStatesThatAreNotNormal)
{
    AlertStateTracker tracker;
    // The spy has to exist before the first update, because the count at the end covers the whole
    // test: three updates and one clear.
    QSignalSpy changed(&tracker, &AlertStateTracker::statesChanged);
    const QUuid server = QUuid::createUuid();

    tracker.update(server, { { AlertMetricKey::cpu(), warming() }, { AlertMetricKey::memory(), MetricAlertState::normal() },
        { AlertMetricKey::disk("/data"), recovering() } });
    EXPECT_EQ(tracker.serverStates(server).size(), 2);
    EXPECT_TRUE(tracker.hasWarming(server));
    EXPECT_TRUE(tracker.hasRecovering(server));
    EXPECT_FALSE(tracker.hasAlerting(server));
    EXPECT_EQ(tracker.state(server, AlertMetricKey::disk("/data")), recovering());
    EXPECT_EQ(tracker.state(server, AlertMetricKey::disk("/srv")), MetricAlertState::normal());

    // A key that the next evaluation no longer returns is gone.
    tracker.update(server, { { AlertMetricKey::cpu(), alertingSince(0) } });
    EXPECT_EQ(tracker.serverStates(server).size(), 1);
    EXPECT_TRUE(tracker.hasAlerting(server));

    tracker.update(server, { { AlertMetricKey::cpu(), MetricAlertState::normal() } });
    // The server's entry itself goes once no state is left, rather than staying behind as an empty
    // set.
    EXPECT_FALSE(tracker.states().contains(server));
    EXPECT_FALSE(tracker.hasAlerting(server));
    EXPECT_EQ(tracker.state(server, AlertMetricKey::cpu()), MetricAlertState::normal());

    // update and clear notify even when nothing changed.
    tracker.clear(server);
    EXPECT_EQ(changed.count(), 4);
}

TEST(AlertStateTracker, AssigningTheSameStatesDoesNotNotify)
{
    AlertStateTracker tracker;
    QSignalSpy changed(&tracker, &AlertStateTracker::statesChanged);
    const QHash<QUuid, AlertStates> states { { QUuid::createUuid(), { { AlertMetricKey::cpu(), warming() } } } };
    // The first assignment differs from the empty tracker and notifies; the second is equal and
    // stays silent.
    tracker.setStates(states);
    tracker.setStates(states);
    EXPECT_EQ(changed.count(), 1);
}

TEST(AlertStateTracker, NextCheckDelay)
{
    struct Case {
        const char* name;
        AlertStates states;
        qint64 warmup, recovery;
        std::optional<qint64> delay;
    };
    // The warming and recovering rows fit a sixth of the configured time in whole seconds, with 3
    // as the least: 12 gives 2, raised to 3; 30 gives 5. With both phases present the shorter
    // wins: 120 gives 20, 45 gives 7, so 7. An alert asks for a check only while it is younger
    // than 600 s, and a warm-up of 0 asks for none.
    const Case cases[] = {
        { "no states", {}, 60, 60, std::nullopt },
        { "warming, warm-up 12", { { AlertMetricKey::cpu(), warming() } }, 12, 100, 3 },
        { "warming, warm-up 18", { { AlertMetricKey::cpu(), warming() } }, 18, 100, 3 },
        { "warming, warm-up 30", { { AlertMetricKey::cpu(), warming() } }, 30, 100, 5 },
        { "warming, warm-up 0", { { AlertMetricKey::cpu(), warming() } }, 0, 100, std::nullopt },
        { "alerted exactly 600 s ago", { { AlertMetricKey::cpu(), alertingSince(600) } }, 60, 60, std::nullopt },
        { "alerted 599 s ago", { { AlertMetricKey::cpu(), alertingSince(599) } }, 60, 60, 10 },
        { "warming and recovering", { { AlertMetricKey::cpu(), warming() }, { AlertMetricKey::memory(), recovering() } },
            120, 45, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertStateTracker tracker;
        const QUuid server = QUuid::createUuid();
        tracker.update(server, c.states);
        EXPECT_EQ(tracker.nextCheckDelay(server, c.warmup, c.recovery, now), c.delay);
    }
}

} // namespace
