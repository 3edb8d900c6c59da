// The per-metric state machine as tables of polls over time.

#include "alerts/AlertService.h"

#include <gtest/gtest.h>

namespace {

using Phase = MetricAlertState::Phase;
constexpr auto W = AlertSeverity::warning;
constexpr auto C = AlertSeverity::critical;
const std::optional<AlertSeverity> none;

const QDateTime machineStart = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

QDateTime at(double seconds)
{
    // Fractions are kept to the millisecond, which the poll at 29.9 s relies on to land just
    // before a 30 s warm-up ends.
    return machineStart.addMSecs(qint64(seconds * 1000));
}

Server serverWith(qint64 warmup, qint64 recovery)
{
    Server server = Server::makeNew();
    server.thresholds.warmupSeconds = warmup;
    server.thresholds.recoverySeconds = recovery;
    return server;
}

struct Poll {
    double time;
    std::optional<AlertSeverity> level;
    MetricAlertState expected;
    bool fires;
};

// Each poll starts from the state the previous one returned, not from the one its row expected, so
// one wrong transition can make later rows fail too. Look at the first failing poll.
void runPolls(const Server& server, MetricAlertState state, const std::vector<Poll>& polls)
{
    for (const Poll& poll : polls) {
        SCOPED_TRACE(::testing::Message() << "poll at " << poll.time << " s");
        const AlertService::Transition next = AlertService::transition(state, poll.level, server, at(poll.time));
        EXPECT_EQ(next.state, poll.expected) << "phase " << int(next.state.phase);
        EXPECT_EQ(next.fire, poll.fires);
        state = next.state;
    }
}

MetricAlertState warming(double since, AlertSeverity s) { return MetricAlertState::warming(at(since), s); }
MetricAlertState alerting(double since, AlertSeverity s) { return MetricAlertState::alerting(at(since), s); }
MetricAlertState recovering(double since, AlertSeverity s) { return MetricAlertState::recovering(at(since), s); }
const MetricAlertState normal = MetricAlertState::normal();

TEST(AlertStateMachine, WarmUpAlertAndRecovery)
{
    // Both times are inclusive. Warming began at 0, so the poll at 30 alerts; recovering began at
    // 40, so the poll at 70 is only 30 s in and the one at 100 has reached the full 60 s.
    runPolls(serverWith(30, 60), normal, {
        { 0, W, warming(0, W), false },
        { 10, W, warming(0, W), false },
        { 20, W, warming(0, W), false },
        { 30, W, alerting(30, W), true },
        { 40, none, recovering(40, W), false },
        { 70, none, recovering(40, W), false },
        { 100, none, normal, false },
    });
}

TEST(AlertStateMachine, EscalationWhileWarmingKeepsTheStartAndFiresAtTheObservedLevel)
{
    // Critical at 10 raises the stored severity but leaves the start at 0. At 30 the level of that
    // very poll decides, so a warning fires although critical was seen before.
    runPolls(serverWith(30, 60), normal, {
        { 0, W, warming(0, W), false },
        { 10, C, warming(0, C), false },
        { 29.9, C, warming(0, C), false },
        { 30, W, alerting(30, W), true },
    });
    runPolls(serverWith(30, 60), warming(0, W), { { 31, C, alerting(31, C), true } });
}

TEST(AlertStateMachine, DroppingBelowWarningWhileWarmingEndsTheEpisode)
{
    runPolls(serverWith(30, 60), normal, {
        { 0, C, warming(0, C), false },
        { 29, none, normal, false },
        { 35, W, warming(35, W), false },
    });
}

TEST(AlertStateMachine, OnlyEscalationFiresAgainWhileAlerting)
{
    // The drop at 30 lowers the stored severity but keeps the time at 20. Since the state then
    // holds warning, critical at 40 is an escalation again and fires a second time.
    runPolls(serverWith(0, 60), normal, {
        { 0, W, alerting(0, W), true },
        { 10, W, alerting(0, W), false },
        { 20, C, alerting(20, C), true },
        { 30, W, alerting(20, W), false },
        { 40, C, alerting(40, C), true },
    });
}

TEST(AlertStateMachine, ComingBackWhileRecoveringFiresOnlyAtAHigherSeverity)
{
    // The new level is compared with the severity the recovering state carries. Even a silent
    // return restarts the time, here from 0 to 10.
    runPolls(serverWith(0, 60), recovering(0, W), { { 10, W, alerting(10, W), false } });
    runPolls(serverWith(0, 60), recovering(0, W), { { 10, C, alerting(10, C), true } });
    runPolls(serverWith(0, 60), recovering(0, C), { { 10, W, alerting(10, W), false } });
}

TEST(AlertStateMachine, ZeroTimesSkipWarmingAndRecovering)
{
    runPolls(serverWith(0, 0), normal, {
        { 0, C, alerting(0, C), true },
        { 10, none, normal, false },
    });
    // Negative times act like zero.
    runPolls(serverWith(-5, -5), normal, {
        { 0, W, alerting(0, W), true },
        { 1, none, normal, false },
    });
}

} // namespace
