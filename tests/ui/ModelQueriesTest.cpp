// What the model gained for its views: a snooze query that changes nothing,
// ended snoozes dropped by the model's own timer, one signal for "Mark All
// Read", the daemon update reads, the sudo answer and the alert-state reset.

#include "FixtureModel.h"
#include "ModelTestAccess.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

TEST(ModelQueries, SnoozeQueryChangesNothingAndEndedSnoozesLeaveByTimer)
{
    FixtureModel fixture;
    AppViewModel& model = fixture.model();
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("a")));
    const Server other = fixture.addServer(fixture.makeServer(QStringLiteral("b")));
    model.snooze(server.id, SnoozeDuration::minutes5);
    model.snooze(other.id, SnoozeDuration::minutes30);
    // Created after both snoozes, so their own signals are not counted.
    QSignalSpy changes(&model, &AppViewModel::snoozedUntilChanged);

    EXPECT_TRUE(model.isSnoozedNow(server.id));
    // One second before the five minutes are over. Asking neither ends the snooze nor emits a
    // signal.
    fixture.clock().advance(299);
    EXPECT_TRUE(model.isSnoozedNow(server.id));
    EXPECT_EQ(changes.count(), 0);

    // At exactly 300 seconds the snooze has ended. The timer removes this entry alone and signals
    // once; the longer snooze stays.
    fixture.clock().advance(1);
    EXPECT_FALSE(model.isSnoozedNow(server.id));
    EXPECT_FALSE(model.snoozedUntil().contains(server.id));
    EXPECT_TRUE(model.snoozedUntil().contains(other.id));
    EXPECT_EQ(changes.count(), 1);

    // 300 + 1500 = 1800 seconds, the end of the 30 minutes.
    fixture.clock().advance(1500);
    EXPECT_TRUE(model.snoozedUntil().isEmpty());
    EXPECT_EQ(changes.count(), 2);
    // With nothing left to wait for, the model must not keep a timer running.
    EXPECT_EQ(fixture.clock().pendingSleeps(), 0);
}

TEST(ModelQueries, MarkAllReadSignalsOnce)
{
    FixtureModel fixture;
    fixture.populate();
    AppViewModel& model = fixture.model();
    // With a single unread alert, one signal per alert and one signal for all would look the same.
    ASSERT_GT(model.unreadAlertCount(), 2);
    QSignalSpy changes(&model, &AppViewModel::alertsChanged);
    model.markAllAlertsRead();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.unreadAlertCount(), 0);
    // Nothing is unread any more, so nothing changes and no signal is sent.
    model.markAllAlertsRead();
    EXPECT_EQ(changes.count(), 1);
}

TEST(ModelQueries, DaemonUpdateReads)
{
    FixtureModel fixture;
    AppViewModel& model = fixture.model();
    struct Case {
        const char* name;
        std::optional<DalvernStatus> status;
        bool outdated;
    };
    // The cases place the current version at 8 and need a comparison by number: as text, "10"
    // would sort before "8" and count as outdated, and "08" would differ from "8". An installed
    // version that cannot be read counts as outdated; without a known installation there is
    // nothing to update.
    const Case cases[] = {
        { "older", DalvernStatus::installed(QStringLiteral("7"), std::nullopt), true },
        { "current", DalvernStatus::installed(QStringLiteral("8"), std::nullopt), false },
        { "newer", DalvernStatus::installed(QStringLiteral("9"), std::nullopt), false },
        { "two digits", DalvernStatus::installed(QStringLiteral("10"), std::nullopt), false },
        { "leading zero", DalvernStatus::installed(QStringLiteral("08"), std::nullopt), false },
        { "unreadable", DalvernStatus::installed(QStringLiteral("v8"), std::nullopt), true },
        { "absent", DalvernStatus::notInstalled(), false },
        { "unknown", DalvernStatus::unknown(), false },
        { "never looked", std::nullopt, false },
    };
    QList<QUuid> expected;
    for (const Case& c : cases) {
        const Server server = fixture.addServer(fixture.makeServer(QString::fromLatin1(c.name)));
        // The last case leaves the model without any status for the server, which is not the same
        // as a stored unknown one.
        if (c.status)
            AppViewModelTestAccess::setDaemonStatus(model, server.id, *c.status);
        EXPECT_EQ(model.needsDaemonUpdate(server), c.outdated) << c.name;
        if (c.outdated)
            expected.append(server.id);
    }
    QList<QUuid> outdated;
    for (const Server& server : model.serversNeedingDaemonUpdate())
        outdated.append(server.id);
    // Compares the order too: the list follows the order in which the servers were added, here
    // "older" before "unreadable".
    EXPECT_EQ(outdated, expected);
}

TEST(ModelQueries, SudoAnswerResumesTheWaitingOperationOnce)
{
    FixtureModel fixture;
    AppViewModel& model = fixture.model();
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("a")));
    QList<std::optional<QString>> answers;
    AppViewModelTestAccess::openSudoPrompt(model, server, DaemonAction::install,
        [&answers](std::optional<QString> password) { answers.append(password); });
    ASSERT_TRUE(model.sudoPasswordRequest());
    model.answerSudoPasswordRequest(QStringLiteral("secret"));
    // The first answer has closed the request, so this one finds nothing waiting and must neither
    // call the continuation again nor replace the password.
    model.answerSudoPasswordRequest(std::nullopt);
    EXPECT_FALSE(model.sudoPasswordRequest());
    EXPECT_FALSE(model.hasSudoContinuation());
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), QStringLiteral("secret"));
}

TEST(ModelQueries, ResetAlertStateLeavesTheSound)
{
    FixtureModel fixture;
    const StandardFleet fleet = fixture.populate();
    AppViewModel& model = fixture.model();
    ASSERT_TRUE(model.isAlertSounding());
    // Clears the states of this one server and takes it off the alerting list. The sound is a
    // separate state, so resetting is no way to silence it.
    model.resetAlertState(fleet.critical.id);
    EXPECT_TRUE(model.alertStates().serverStates(fleet.critical.id).isEmpty());
    EXPECT_FALSE(model.alertingServerIds().contains(fleet.critical.id));
    EXPECT_TRUE(model.isAlertSounding());
}

TEST(ModelQueries, MoveBeforeATargetTakenFromTheListItself)
{
    FixtureModel fixture;
    AppViewModel& model = fixture.model();
    // Only "b" is in the group, so the group that "a" has afterwards tells which server was taken
    // as the target.
    const ServerGroup group = fixture.addGroup(QStringLiteral("g"), 0);
    const Server a = fixture.addServer(fixture.makeServer(QStringLiteral("a")));
    fixture.addServer(fixture.makeServer(QStringLiteral("b"), group.id));
    fixture.addServer(fixture.makeServer(QStringLiteral("c")));
    // The target is an element of the list that the move reorders.
    model.moveServerBefore(a.id, model.servers()[1]);
    QStringList order;
    for (const Server& server : model.servers())
        order.append(server.name);
    // "a" already stood before "b", so the order stays. If the target were read only after "a" had
    // been taken out, its slot would hold "c", and the result would be b, a, c.
    EXPECT_EQ(order, QStringList({ "a", "b", "c" }));
    // Moving before a server also takes over that server's group.
    EXPECT_EQ(model.servers()[0].groupId, group.id);
}
