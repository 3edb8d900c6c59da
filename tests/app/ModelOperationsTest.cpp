// Server and group management, chart history and its window, CSV export.

#include "ModelFixture.h"
#include "store/StoreError.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QPromise>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>
#include <sys/stat.h>

// Runs the app's model through server, group, chart and export operations and checks what it holds
// in memory against what reaches disk, the keychain or the store. Tests first write servers and
// script the fleet's outputs or the history query, then build the model, which starts from that
// state. Operations that return a task are run to their end with runTask, while work the model
// starts by itself needs settle before its effects are checked. Time moves only when a test
// advances m_clock, so poll, eviction and window arithmetic can be checked to the second.
class ModelOperationsTest : public ModelFixture {
protected:
    // Loads through a new PersistenceService, so the result shows what reached the file and not
    // what a model holds. An absent server list becomes an empty one.
    QList<Server> savedServers() { return PersistenceService(m_dir.path()).load().servers.value_or(QList<Server>()); }

    // Only the target login is filled. Its identity is copied from the server passed in, so pass
    // the server exactly as it is about to be saved, with its new authentication method already
    // set.
    static SSHPasswords targetLogin(const Server& server, const QString& password)
    {
        SSHPasswords passwords;
        passwords.target = SSHPasswords::Login { JumpHost { server.hostname, server.port, server.username,
                                                     server.authMethod },
            server.jumpHost, password };
        return passwords;
    }
};

TEST_F(ModelOperationsTest, SaveServerAppendsReplacesAndMergesByIdentity)
{
    const Server a = server(QStringLiteral("a"));
    Server b = server(QStringLiteral("b"));
    // Gives b a command for the stale edit below to lack; without it the later count of one would
    // show nothing.
    b.customCommands = { { QUuid::createUuid(), QStringLiteral("q"), QStringLiteral("true"), OutputFormat::text, {}, {} } };
    saveServers({ a, b });
    auto model = makeModel();

    const Server fresh = server(QStringLiteral("new"));
    // The id is not yet known to the model, so this save appends. The same call with a known id is
    // an edit in place.
    runTask(model->saveServer(fresh, {}));
    ASSERT_EQ(model->servers().size(), 3);
    EXPECT_EQ(model->servers().last().id, fresh.id);
    EXPECT_TRUE(m_savedPasswords.isEmpty()); // never used passwords: keychain untouched

    // An editor working on a stale copy: meanwhile "b" was grouped and got new disk choices.
    Server staleEdit = b;
    staleEdit.name = QStringLiteral("b renamed");
    staleEdit.customCommands.clear();
    const QUuid group = QUuid::createUuid();
    model->setServerGroup(b.id, group);
    // Copied after the grouping, so this update carries the group id along with the new mount.
    Server current = model->servers()[1];
    current.excludedDiskMounts = { QStringLiteral("/data") };
    model->updateServer(current);
    // The stale copy has no group, no excluded mounts and no commands. Only its name may win: the
    // other three must come from the model's current server, or an open editor would undo changes
    // made elsewhere.
    runTask(model->saveServer(staleEdit, {}));
    const Server saved = model->servers()[1];
    EXPECT_EQ(saved.name, QStringLiteral("b renamed"));
    EXPECT_EQ(saved.groupId, group);
    EXPECT_EQ(saved.excludedDiskMounts, QSet<QString> { QStringLiteral("/data") });
    EXPECT_EQ(saved.customCommands.size(), 1);
    // Equality of the whole lists shows the merged result was written, order included.
    EXPECT_EQ(savedServers(), model->servers());

    // A poll interval that cannot be polled by is never stored.
    Server bad = saved;
    bad.pollingInterval = 0.5;
    EXPECT_THROW(runTask(model->saveServer(bad, {})), std::invalid_argument);
    // NaN compares false with every number, so a plain "too small" test would let it pass; it
    // needs its own case. Unlike saveServer, updateServer does not throw here but keeps the stored
    // interval and goes on.
    bad.pollingInterval = std::nan("");
    model->updateServer(bad);
    EXPECT_EQ(model->servers()[1].pollingInterval, saved.pollingInterval);
}

// JSON has no way to write NaN or infinity, so such a value must be stopped before it reaches
// servers.json. The two entry points differ: saveServer throws, updateServer keeps the old
// threshold and takes the rest.
TEST_F(ModelOperationsTest, ThresholdsThatAreNotNumbersAreNeverStored)
{
    Server s = server(QStringLiteral("s"));
    const QUuid commandId = QUuid::createUuid();
    // The stored threshold of 10.0 is what the custom command case must still find after its
    // update with NaN.
    s.customCommands = { { commandId, QStringLiteral("queue"), QStringLiteral("echo 3"), OutputFormat::numeric, 10.0,
        ThresholdOperator::greaterThan } };
    saveServers({ s });
    auto model = makeModel();

    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // One bad value and the setter that puts it into a single field. The field name serves the
    // failure trace and makes each renamed server distinct.
    struct Case {
        const char* field;
        std::function<void(Server&, double)> set;
        double value;
    };
    // Turns a pointer to member into a setter, so the six thresholds share one body.
    const auto level = [](double AlertThresholds::*member) {
        // The member pointer is captured by value because the returned lambda outlives this call.
        return [member](Server& server, double value) { server.thresholds.*member = value; };
    };
    const std::vector<Case> cases {
        { "cpuWarning", level(&AlertThresholds::cpuWarning), nan },
        { "cpuCritical", level(&AlertThresholds::cpuCritical), inf },
        { "memoryWarning", level(&AlertThresholds::memoryWarning), -inf },
        { "memoryCritical", level(&AlertThresholds::memoryCritical), nan },
        { "diskWarning", level(&AlertThresholds::diskWarning), inf },
        { "diskCritical", level(&AlertThresholds::diskCritical), nan },
        { "custom command", [](Server& server, double value) { server.customCommands[0].thresholdValue = value; }, nan },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Taken afresh for each case. The case before has changed only the name, so the thresholds
        // are the original ones again and just one field is bad at a time.
        Server edited = model->servers()[0];
        c.set(edited, c.value);

        // Adding a new server with it is refused: nothing changes.
        Server added = edited;
        // A new id sends the save down the append path; with the old one it would be a second test
        // of editing.
        added.id = QUuid::createUuid();
        EXPECT_THROW(runTask(model->saveServer(added, {})), std::invalid_argument);
        // So is an edit.
        EXPECT_THROW(runTask(model->saveServer(edited, {})), std::invalid_argument);
        EXPECT_EQ(model->servers().size(), 1);

        // An update keeps the stored value, as it does for the poll interval.
        edited.name = QStringLiteral("renamed ") + QLatin1String(c.field);
        // The good name and the bad threshold travel in the same update, which shows that the one
        // is taken while the other is left out.
        model->updateServer(edited);
        EXPECT_EQ(model->servers()[0].name, edited.name);
        EXPECT_EQ(model->servers()[0].thresholds, s.thresholds);
        EXPECT_EQ(model->servers()[0].customCommands, s.customCommands);

        // servers.json still loads whole.
        const auto loaded = PersistenceService(m_dir.path()).load();
        EXPECT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(loaded.servers, model->servers());
    }

    // A command new to the server has no stored threshold to keep.
    Server withNewCommand = model->servers()[0];
    withNewCommand.customCommands.append({ QUuid::createUuid(), QStringLiteral("new"), QStringLiteral("echo 1"),
        OutputFormat::numeric, nan, ThresholdOperator::lessThan });
    model->updateServer(withNewCommand);
    // The command itself is kept and only its threshold is dropped: the list grows from one to
    // two, and the second entry has an empty thresholdValue.
    ASSERT_EQ(model->servers()[0].customCommands.size(), 2);
    EXPECT_FALSE(model->servers()[0].customCommands[1].thresholdValue);
    EXPECT_EQ(savedServers(), model->servers());
}

TEST_F(ModelOperationsTest, SaveServerHandlesPasswordsAndKeychainFailures)
{
    Server withPassword = server(QStringLiteral("pw"));
    withPassword.authMethod = AuthMethod::password();
    saveServers({ withPassword });
    auto model = makeModel();

    // The server is already stored, so this is an edit that brings a login. Each keychain write is
    // recorded in order, and the checks below read it by index.
    runTask(model->saveServer(withPassword, targetLogin(withPassword, QStringLiteral("secret"))));
    ASSERT_EQ(m_savedPasswords.size(), 1);
    EXPECT_EQ(m_savedPasswords[0].second.target->password, QStringLiteral("secret"));

    // Switching to a key with no logins deletes the stored item (an empty value).
    Server keyed = withPassword;
    keyed.authMethod = AuthMethod::sshKey(QStringLiteral("~/.ssh/id_ed25519"));
    runTask(model->saveServer(keyed, {}));
    ASSERT_EQ(m_savedPasswords.size(), 2);
    EXPECT_FALSE(m_savedPasswords[1].second.target);

    // A keychain failure leaves memory and the file as they were.
    m_keychainFails = true;
    Server renamed = keyed;
    // Name and authentication method both change, so any part of the edit that slipped through
    // would show when the lists are compared.
    renamed.name = QStringLiteral("renamed");
    renamed.authMethod = AuthMethod::password();
    const QList<Server> before = model->servers();
    // The keychain error reaches the caller. Were the server changed all the same, it would ask
    // for a password that was never stored.
    EXPECT_THROW(runTask(model->saveServer(renamed, targetLogin(renamed, QStringLiteral("x")))), std::runtime_error);
    EXPECT_EQ(model->servers(), before);
    EXPECT_EQ(savedServers(), before);
}

TEST_F(ModelOperationsTest, EnablingAndAddingFollowMonitoring)
{
    Server a = server(QStringLiteral("a"));
    saveServers({ a });
    m_fleet.outputs.insert(a.id, FakeFleet::output(10, 10));
    auto model = makeModel();
    settle();
    model->startMonitoring();
    settle();
    // The clock has not moved, so this single run is the poll made on starting and not one that
    // came due after an interval.
    EXPECT_EQ(m_fleet.scriptRuns.value(a.id), 1);

    a.isEnabled = false;
    model->updateServer(a);
    // Checked without settling: disabling must drop the task within the call itself.
    EXPECT_FALSE(model->monitoringTasks().contains(a.id));
    a.isEnabled = true;
    model->updateServer(a);
    settle();
    EXPECT_EQ(m_fleet.scriptRuns.value(a.id), 2); // started again at once

    Server added = server(QStringLiteral("added"));
    // The output has to be in place before the save, because adding a server while monitoring runs
    // polls it at once.
    m_fleet.outputs.insert(added.id, FakeFleet::output(10, 10));
    runTask(model->saveServer(added, {}));
    settle();
    EXPECT_EQ(m_fleet.scriptRuns.value(added.id), 1);
    model->stopMonitoring();
}

TEST_F(ModelOperationsTest, DiskMountFlipsFollowTheVisibilityRule)
{
    const Server s = server(QStringLiteral("s"));
    saveServers({ s });
    // Puts a second disk line just before the uptime marker, which makes it the last line of the
    // disk section.
    m_fleet.outputs.insert(s.id, FakeFleet::output(10, 10).replace(QStringLiteral("===UPTIME==="),
        QStringLiteral("/dev/sda2 /boot 1.0G 0.1G 0.9G 10.0%\n===UPTIME===")));
    auto model = makeModel();
    runTask(model->pollServer(s));
    ASSERT_EQ(model->latestStats().value(s.id).disk.size(), 2);

    const QString boot = QStringLiteral("/boot");
    model->setDiskMountMonitored(s.id, boot); // hidden by default beside "/": now shown
    EXPECT_TRUE(model->servers()[0].enabledDiskMounts.contains(boot));
    EXPECT_FALSE(model->servers()[0].excludedDiskMounts.contains(boot));
    // Each flip moves the mount from one set to the other, so it is never in both. The first flip
    // started from the default rule, this one from an explicit choice, and the third shows the way
    // back from exclusion.
    model->setDiskMountMonitored(s.id, boot);
    EXPECT_TRUE(model->servers()[0].excludedDiskMounts.contains(boot));
    EXPECT_FALSE(model->servers()[0].enabledDiskMounts.contains(boot));
    model->setDiskMountMonitored(s.id, boot);
    EXPECT_TRUE(model->servers()[0].enabledDiskMounts.contains(boot));
    EXPECT_EQ(savedServers(), model->servers());
}

TEST_F(ModelOperationsTest, GroupsAndOrdering)
{
    const Server a = server(QStringLiteral("a"));
    const Server b = server(QStringLiteral("b"));
    const Server c = server(QStringLiteral("c"));
    saveServers({ a, b, c });
    auto model = makeModel();
    const ServerGroup prod { QUuid::createUuid(), QStringLiteral("prod"), 0 };
    const ServerGroup staging { QUuid::createUuid(), QStringLiteral("staging"), 1 };
    model->addGroup(prod);
    model->addGroup(staging);
    model->renameGroup(staging.id, QStringLiteral("stage"));
    model->setServerGroup(a.id, prod.id);
    model->setServerGroup(c.id, staging.id);
    // The group is found through the id stored on the server, so it follows renames and edits of
    // the group.
    EXPECT_EQ(model->groupForServer(model->servers()[0])->name, QStringLiteral("prod"));

    // Reads the model on each call, so the same lambda gives the order after every move.
    const auto names = [&] {
        QStringList list;
        for (const Server& s : model->servers())
            list << s.name;
        return list;
    };
    // b already stands before c, so the order stays a, b, c and only the group changes. A move
    // that skipped everything when the position is the same would lose this.
    model->moveServerBefore(b.id, model->servers()[2]); // before c, into c's group
    EXPECT_EQ(names(), QStringList({ "a", "b", "c" }));
    EXPECT_EQ(model->servers()[1].groupId, staging.id);
    // Moving c to the front also moves it from staging to prod, because it takes the group of a,
    // the server it is dropped on.
    model->moveServerBefore(c.id, model->servers()[0]);
    EXPECT_EQ(names(), QStringList({ "c", "a", "b" }));
    EXPECT_EQ(model->servers()[0].groupId, prod.id);
    model->moveServerBefore(a.id, model->servers()[1]); // before itself: nothing
    EXPECT_EQ(names(), QStringList({ "c", "a", "b" }));
    // No group is a valid destination. The server loses its group id and goes to the end of the
    // list, from c, a, b to a, b, c.
    model->moveServerToGroup(c.id, std::nullopt);
    EXPECT_EQ(names(), QStringList({ "a", "b", "c" }));
    EXPECT_FALSE(model->servers()[2].groupId);

    // Only a is in prod by now. Deleting the group clears the id on its member and leaves the
    // server itself in place.
    model->deleteGroup(prod.id);
    EXPECT_FALSE(model->servers()[0].groupId);
    EXPECT_EQ(model->serverGroups().size(), 1);
    const auto loaded = PersistenceService(m_dir.path()).load();
    EXPECT_EQ(*loaded.groups, model->serverGroups());
    EXPECT_EQ(loaded.groups->first().name, QStringLiteral("stage"));
    EXPECT_EQ(*loaded.servers, model->servers());
}

TEST_F(ModelOperationsTest, GlobalPollIntervalIsCopiedOnlyWhenUsable)
{
    saveServers({ server(QStringLiteral("a"), 30), server(QStringLiteral("b"), 90) });
    auto model = makeModel();
    AppSettings settings = model->settings();
    settings.globalPollingInterval = 15;
    model->setSettings(settings);
    // Overwrites the servers' own intervals, here 30 and 90, with 15, and saves them; the loop
    // below reads the file.
    model->applyGlobalPollingInterval();
    for (const Server& s : savedServers())
        EXPECT_EQ(s.pollingInterval, 15);
    // Too short an interval may sit in the settings, but applying it must leave every server at
    // 15.
    settings.globalPollingInterval = 0.25;
    model->setSettings(settings);
    model->applyGlobalPollingInterval();
    for (const Server& s : model->servers())
        EXPECT_EQ(s.pollingInterval, 15);
}

namespace {

// Builds a plain sample with a fresh id, so two samples are distinct even when their values agree.
// The source is left at its default, and tests recognise polled samples by StatsSource::live.
ServerStats sampleAt(const QUuid& serverId, const QDateTime& when, double cpu = 10)
{
    ServerStats s;
    s.id = QUuid::createUuid();
    s.serverId = serverId;
    s.timestamp = when;
    s.cpu = { cpu, 4 };
    s.memory = { 1000, 500, 500, 50 };
    s.uptime = QStringLiteral("up 1 day");
    return s;
}

} // namespace

TEST_F(ModelOperationsTest, HistoryLoadsApplyOnlyTheNewestAndKeepLiveSamples)
{
    const Server s = server(QStringLiteral("s"));
    saveServers({ s });
    m_fleet.outputs.insert(s.id, FakeFleet::output(10, 10));
    // Keeping the promises lets the test finish the loads in any order. They must stay alive,
    // since a QPromise destroyed before it finishes cancels its future.
    QList<std::shared_ptr<QPromise<QList<ServerStats>>>> queries;
    QList<std::pair<QDateTime, QDateTime>> windows;
    m_historyQuery = [&](QUuid, QDateTime from, QDateTime to, int maxPoints) {
        EXPECT_EQ(maxPoints, 2000);
        windows.append({ from, to });
        auto promise = std::make_shared<QPromise<QList<ServerStats>>>();
        promise->start();
        queries.append(promise);
        return promise->future();
    };
    auto model = makeModel();

    // Not open: nothing is asked.
    runTask(model->loadHistory(s.id));
    EXPECT_TRUE(queries.isEmpty());

    model->openServerHistory(s);
    settle();
    ASSERT_EQ(queries.size(), 1);
    // The window asked for is the default one of an hour.
    EXPECT_EQ(windows[0].first.secsTo(windows[0].second), 3600);
    EXPECT_TRUE(model->loadingHistory().contains(s.id));

    // A second load for another window starts before the first returns.
    model->setSelectedTimeRange(TimeRange::sevenDays);
    // The task starts running when it is created, so its query is already recorded on the next
    // line. It is kept to be awaited once the answer has been given.
    QCoro::Task<> second = model->loadHistory(s.id);
    ASSERT_EQ(queries.size(), 2);
    // Seven days of 86400 seconds.
    EXPECT_EQ(windows[1].first.secsTo(windows[1].second), 604800);

    // A live sample arrives while both loads run.
    m_clock.advance(30);
    runTask(model->pollServer(s));
    ASSERT_EQ(model->statsHistory().value(s.id).size(), 1);

    // Read after the clock moved. The second window runs from 604830 to 30 seconds before this
    // moment, so samples 600000 and 3000 seconds back both lie inside it.
    const QDateTime now = m_clock.wallNow();
    queries[1]->addResult(QList<ServerStats> { sampleAt(s.id, now.addSecs(-600000)), sampleAt(s.id, now.addSecs(-3000)) });
    queries[1]->finish();
    runTask(std::move(second));
    // The first query is still unanswered, but the loading mark follows the newest load and is
    // cleared with it.
    EXPECT_FALSE(model->loadingHistory().contains(s.id));
    QList<ServerStats> shown = model->statsHistory().value(s.id);
    ASSERT_EQ(shown.size(), 3); // the loaded window plus the live sample after its end
    EXPECT_EQ(shown[0].timestamp, now.addSecs(-600000));
    EXPECT_EQ(shown[2].source, StatsSource::live);

    // The older load finishing last changes nothing.
    queries[0]->addResult(QList<ServerStats> { sampleAt(s.id, now.addSecs(-100)) });
    queries[0]->finish();
    settle();
    EXPECT_EQ(model->statsHistory().value(s.id).size(), 3);
    EXPECT_FALSE(model->loadingHistory().contains(s.id));
}

TEST_F(ModelOperationsTest, EveryChangeOfAHistoryEntryCountsARevision)
{
    const Server s = server(QStringLiteral("s"));
    saveServers({ s });
    m_fleet.outputs.insert(s.id, FakeFleet::output(10, 10));
    QList<ServerStats> answer;
    // Captures answer by reference, so assigning to it changes what the next load returns.
    m_historyQuery = [&](QUuid, QDateTime, QDateTime, int) { return QtFuture::makeReadyFuture(answer); };
    auto model = makeModel();
    const QDateTime now = m_clock.wallNow();
    answer = { sampleAt(s.id, now.addSecs(-600)), sampleAt(s.id, now.addSecs(-300)) };
    model->openServerHistory(s);
    settle();
    ASSERT_EQ(model->statsHistory().value(s.id).size(), 2);
    quint64 seen = model->historyRevision(s.id);
    EXPECT_GT(seen, 0u);

    // A reload with as many samples as before, but other ones.
    answer = { sampleAt(s.id, now.addSecs(-900)), sampleAt(s.id, now.addSecs(-200)) };
    runTask(model->loadHistory(s.id));
    ASSERT_EQ(model->statsHistory().value(s.id).size(), 2);
    EXPECT_GT(model->historyRevision(s.id), seen);
    seen = model->historyRevision(s.id);

    m_clock.advance(30);
    runTask(model->pollServer(s));
    EXPECT_GT(model->historyRevision(s.id), seen);
    seen = model->historyRevision(s.id);

    model->scheduleHistoryEviction(s);
    // Lets the eviction begin its wait before the clock moves; otherwise the 60 seconds could pass
    // before anything is waiting for them.
    settle();
    m_clock.advance(60);
    ASSERT_FALSE(model->statsHistory().contains(s.id));
    // The revision outlives the entry it counts. If it started again from zero, a later reload
    // could repeat a number a view has already seen.
    EXPECT_GT(model->historyRevision(s.id), seen) << "dropping the entry counts too";
}

TEST_F(ModelOperationsTest, HistoryWindowsComeFromTheStoreWithinThePointBudget)
{
    const Server s = server(QStringLiteral("s"));
    saveServers({ s });
    QList<ServerStats> generated;
    const QDateTime now = m_clock.wallNow();
    // Counts down so that the samples are recorded oldest first: 720 samples of 10 seconds make
    // 7200 seconds.
    for (int i = 720; i >= 1; --i) // two hours, every 10 s
        generated.append(sampleAt(s.id, now.addSecs(-10 * i), i % 100));
    m_store->recordSamples(generated);
    m_store->flush();
    auto model = makeModel();

    model->openServerHistory(s);
    // No query is scripted here, so the real store answers in its own time and the test waits for
    // a result instead of a fixed settle.
    ASSERT_TRUE(settleUntil([&] { return !model->statsHistory().value(s.id).isEmpty(); }));
    const QList<ServerStats> hour = model->statsHistory().value(s.id);
    // An hour of 10-second samples is 360; one more or less is allowed for the window's edges.
    EXPECT_GE(hour.size(), 359);
    EXPECT_LE(hour.size(), 361);
    EXPECT_GE(hour.first().timestamp, now.addSecs(-3600));
    EXPECT_TRUE(std::is_sorted(hour.begin(), hour.end(),
        [](const ServerStats& a, const ServerStats& b) { return a.timestamp < b.timestamp; }));

    // A week of window: the two hours come back averaged into buckets.
    model->setSelectedTimeRange(TimeRange::sevenDays);
    runTask(model->loadHistory(s.id));
    const QList<ServerStats> week = model->statsHistory().value(s.id);
    // Spread evenly over 604800 seconds, 2000 points are about 302 seconds apart, which makes some
    // 24 buckets of the 7200 seconds that hold data. The bounds leave room for another bucket
    // width.
    EXPECT_GE(week.size(), 12);
    EXPECT_LE(week.size(), 30);
    EXPECT_FALSE(model->loadingHistory().contains(s.id));
}

TEST_F(ModelOperationsTest, HistoryIsEvictedSixtySecondsAfterTheViewGoes)
{
    const Server s = server(QStringLiteral("s"));
    saveServers({ s });
    m_historyQuery = [](QUuid, QDateTime, QDateTime, int) {
        return QtFuture::makeReadyFuture(QList<ServerStats>());
    };
    auto model = makeModel();
    model->openServerHistory(s);
    settle();
    // An empty answer still creates an entry, so the presence of the key, not the number of
    // samples, tells whether the history was evicted.
    ASSERT_TRUE(model->statsHistory().contains(s.id));

    model->scheduleHistoryEviction(s);
    settle();
    // One second short of the limit, so the entry must still be there.
    m_clock.advance(59);
    EXPECT_TRUE(model->statsHistory().contains(s.id));
    model->openServerHistory(s); // shown again in time: the eviction is called off
    settle();
    // Far past the first deadline, which had one second left; an eviction that had not been
    // cancelled would have fired.
    m_clock.advance(120);
    EXPECT_TRUE(model->statsHistory().contains(s.id));

    model->scheduleHistoryEviction(s);
    settle();
    m_clock.advance(60);
    EXPECT_FALSE(model->statsHistory().contains(s.id));
    EXPECT_FALSE(model->deploymentEvents().contains(s.id));
}

TEST_F(ModelOperationsTest, OpenLiveHistoryStaysBounded)
{
    Server s = server(QStringLiteral("s"), 5);
    saveServers({ s });
    m_fleet.outputs.insert(s.id, FakeFleet::output(10, 10));
    int loads = 0;
    m_historyQuery = [&](QUuid, QDateTime, QDateTime, int) {
        ++loads;
        return QtFuture::makeReadyFuture(QList<ServerStats>());
    };
    auto model = makeModel();
    model->openServerHistory(s);
    settle();
    // 1000 polls of 5 seconds cover 5000 seconds, more than the hour, so the oldest samples must
    // have been trimmed along the way.
    for (int i = 0; i < 1000; ++i) {
        m_clock.advance(5);
        runTask(model->pollServer(s));
    }
    // One hour of 5 s polls is what a live 1H window can show.
    EXPECT_LE(model->statsHistory().value(s.id).size(), 721);
    EXPECT_GE(model->statsHistory().value(s.id).first().timestamp, m_clock.wallNow().addSecs(-3600));
}

TEST_F(ModelOperationsTest, ALiveWindowKeepsAveragedBucketsThatStillReachIntoIt)
{
    struct Case {
        TimeRange range;
        qint64 bucket; // seconds one averaged sample covers
    };
    for (const Case& c : { Case { TimeRange::twentyFourHours, 3600 }, Case { TimeRange::thirtyDays, 86400 } }) {
        SCOPED_TRACE(timeRangeLabel(c.range).toStdString());
        const Server s = server(QStringLiteral("s"));
        saveServers({ s });
        m_fleet.outputs.insert(s.id, FakeFleet::output(10, 10));
        const qint64 span = timeRangeSeconds(c.range);
        const QDateTime start = m_clock.wallNow().addSecs(-span);
        // Makes a sample whose timestamp is the start of its bucket, offset from the window's
        // start; retentionInterval tells the model how far it reaches.
        const auto averaged = [&](qint64 offset) {
            ServerStats sample = sampleAt(s.id, start.addSecs(offset));
            sample.retentionInterval = c.bucket;
            return sample;
        };
        // One bucket ended before the window, one reaches into it by half a
        // bucket, one lies inside.
        const QList<ServerStats> answer { averaged(-c.bucket - 10), averaged(-c.bucket / 2), averaged(c.bucket / 2) };
        m_historyQuery = [&](QUuid, QDateTime, QDateTime, int) { return QtFuture::makeReadyFuture(QList<ServerStats>(answer)); };
        auto model = makeModel();
        // Set before the history is opened, so that the first load already asks for this range.
        model->setSelectedTimeRange(c.range);
        model->openServerHistory(s);
        settle();
        // The load shows all that the query returned; trimming against the window comes with the
        // next live sample.
        ASSERT_EQ(model->statsHistory().value(s.id).size(), 3);

        m_clock.advance(30);
        runTask(model->pollServer(s));
        QList<ServerStats> shown = model->statsHistory().value(s.id);
        // The window now starts 30 seconds later. The bucket ending at -10 leaves, the one ending
        // at 1800 stays, and the live sample brings the count back to three. Judging by the
        // timestamp alone would drop both early buckets.
        ASSERT_EQ(shown.size(), 3) << "the bucket that ended before the window goes, the one reaching in stays";
        EXPECT_EQ(shown[0].timestamp, answer[1].timestamp);
        EXPECT_EQ(shown[2].source, StatsSource::live);

        // Once its end has slid out of the window, the bucket goes too.
        m_clock.advance(c.bucket / 2);
        runTask(model->pollServer(s));
        shown = model->statsHistory().value(s.id);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown[0].timestamp, answer[2].timestamp);
        model.reset();
    }
}

TEST_F(ModelOperationsTest, ChartWindowPansJumpsAndSnapsToLive)
{
    auto model = makeModel(false);
    EXPECT_TRUE(model->isChartWindowLive());
    // A jump moves by one whole window, here 3600 seconds, and fixes an end that no longer follows
    // the clock.
    model->jumpChartWindowBack();
    EXPECT_EQ(*model->chartWindowEnd(), m_clock.wallNow().addSecs(-3600));
    model->jumpChartWindowForward();
    EXPECT_TRUE(model->isChartWindowLive());
    model->panChartWindow(-6);
    EXPECT_EQ(*model->chartWindowEnd(), m_clock.wallNow().addSecs(-6));
    // The end would be 4.5 seconds back, yet the window goes live: an end close enough to now
    // snaps to it, while 6 seconds back above did not.
    model->panChartWindow(1.5);
    EXPECT_TRUE(model->isChartWindowLive());
    const AppViewModel::TimeWindow window = model->chartTimeWindow();
    EXPECT_EQ(window.start.secsTo(window.end), 3600);
}

TEST_F(ModelOperationsTest, CsvExportMatchesTheExpectedFile)
{
    const Server s = server(QStringLiteral("web/api 1"));
    saveServers({ s });
    // A fixed time instead of the test clock, as the timestamps must match those in the expected
    // file.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1799990000, Qt::UTC);
    QList<ServerStats> history;
    ServerStats first = sampleAt(s.id, base, 12.34);
    first.memory = { 7957.6, 1234.4, 6723.2, 15.51 };
    first.uptime = QStringLiteral("up 2 days, 3 hours");
    first.loadAverage = { 0.1, 0.25, 1 };
    first.docker.totalRunning = 4;
    first.docker.totalStopped = 1;
    history.append(first);
    ServerStats second = sampleAt(s.id, base.addSecs(60), 99.96);
    // A leading equals sign, which spreadsheets read as a formula, with a comma and a line break
    // in the same field. The expected file settles how each is written.
    second.uptime = QStringLiteral("=cmd|' /C calc'!A0,\nup");
    // One load average where the first sample has three, so the row has missing values.
    second.loadAverage = { 2.5 };
    history.append(second);
    m_historyQuery = [&](QUuid, QDateTime, QDateTime, int) { return QtFuture::makeReadyFuture(history); };
    auto model = makeModel();

    const QString path = runTask(model->exportCSV(s));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("web_api_1_stats_")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QFile expected(QStringLiteral(TARNEL_TEST_FIXTURES_DIR "/export/expected.csv"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    // Comparing lists of lines makes a failure point at the row that differs.
    EXPECT_EQ(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')),
        QString::fromUtf8(expected.readAll()).split(QLatin1Char('\n')));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Only the owner may read or write the export. The mask removes the file type bits that
    // st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, mode_t(0600));
    QFile::remove(path);

    // The query reads history by reference, so the next export finds no samples. It must throw
    // instead of leaving a file without data.
    history.clear();
    EXPECT_THROW(runTask(model->exportCSV(s)), ExportError);
}

TEST_F(ModelOperationsTest, DeploymentMarkerCountAndClearing)
{
    const Server s = server(QStringLiteral("s"));
    saveServers({ s });
    DeploymentEvent event;
    event.serverId = s.id;
    event.timestamp = m_clock.wallNow();
    event.imageRepo = QStringLiteral("nginx");
    event.tagsFrom = { QStringLiteral("1.25") };
    event.tagsTo = { QStringLiteral("1.26") };
    event.containerNames = { QStringLiteral("web") };
    // Waits for the write, as the count below would otherwise race with it.
    m_store->saveDeployments({ event }).waitForFinished();
    auto model = makeModel();
    EXPECT_EQ(runTask(model->deploymentMarkerCount()), 1);
    runTask(model->clearDeploymentMarkers());
    EXPECT_EQ(runTask(model->deploymentMarkerCount()), 0);

    auto detached = makeModel(false);
    // Without persistence the count comes from this settable number, and clearing sets it to zero.
    detached->setFixtureDeploymentCount(7);
    EXPECT_EQ(runTask(detached->deploymentMarkerCount()), 7);
    runTask(detached->clearDeploymentMarkers());
    EXPECT_EQ(detached->fixtureDeploymentCount(), 0);
}

TEST_F(ModelOperationsTest, AFailedClearingOfDeploymentMarkersIsReported)
{
    auto model = makeModel();
    // A store whose table is gone fails the deletion (permissions do not stop root).
    m_store->pool().writeTransaction([](SqliteConnection& db) { db.exec(QStringLiteral("DROP TABLE deployments;")); });
    EXPECT_THROW(runTask(model->clearDeploymentMarkers()), StoreError);
    // Counting and clearing treat the same broken store differently: the count falls back to 0,
    // while a failed deletion must reach the user who asked for it.
    EXPECT_EQ(runTask(model->deploymentMarkerCount()), 0);
}

TEST_F(ModelOperationsTest, RawSnapshotsComeFromTheStoreOnlyWithPersistence)
{
    const Server s = server(QStringLiteral("s"));
    saveServers({ s });
    const QDateTime now = m_clock.wallNow();
    m_store->recordSamples({ sampleAt(s.id, now.addSecs(-120), 10), sampleAt(s.id, now.addSecs(-60), 20) });
    m_store->flush();
    auto model = makeModel();
    QFuture<QList<ServerStats>> read = model->rawSnapshots(s.id, now.addSecs(-3600), now);
    read.waitForFinished();
    const QList<ServerStats> samples = read.result();
    ASSERT_EQ(samples.size(), 2);
    // The sample from 120 seconds back comes first, so the list runs from oldest to newest and
    // holds the values as recorded.
    EXPECT_EQ(samples[0].cpu.usagePercent, 10);
    auto detached = makeModel(false);
    // The store still has both samples, so the empty answer comes from the missing persistence
    // alone.
    EXPECT_TRUE(detached->rawSnapshots(s.id, now.addSecs(-3600), now).result().isEmpty());
}

TEST_F(ModelOperationsTest, DeploymentRepositoriesAreDistinctSortedAndReachADayAhead)
{
    const Server s = server(QStringLiteral("s"));
    const Server other = server(QStringLiteral("other"));
    saveServers({ s, other });
    const auto event = [&](const Server& on, const char* repo, qint64 offsetSeconds) {
        DeploymentEvent e;
        e.serverId = on.id;
        e.timestamp = m_clock.wallNow().addSecs(offsetSeconds);
        e.imageRepo = QString::fromLatin1(repo);
        e.tagsTo = { QStringLiteral("2") };
        return e;
    };
    // Repeated, out of order, an hour ahead, and another server's.
    m_store->saveDeployments({ event(s, "nginx", -7200), event(s, "api", -3600), event(s, "nginx", -60),
                                 event(s, "Zeta", 3600), event(other, "redis", -60) })
        .waitForFinished();
    auto model = makeModel();
    // nginx appears once although it was deployed twice, and redis is left out as another
    // server's. Sorting is case-sensitive, which puts Zeta before api.
    EXPECT_EQ(runTask(model->deploymentRepositories(s.id)),
        (QStringList { QStringLiteral("Zeta"), QStringLiteral("api"), QStringLiteral("nginx") }));
    // An unknown server gives an empty list, not an error.
    EXPECT_EQ(runTask(model->deploymentRepositories(QUuid::createUuid())), QStringList());

    // Without persistence: what the charts loaded, none here.
    EXPECT_EQ(runTask(makeModel(false)->deploymentRepositories(s.id)), QStringList());
}

TEST_F(ModelOperationsTest, EveryServiceIsPassedExplicitly)
{
    // A model that persists needs its store; one that does not may go without.
    m_store.reset();
    EXPECT_THROW(makeModel(true), std::invalid_argument);
    auto detached = makeModel(false);
    detached->setFixtureDeploymentCount(2);
    EXPECT_EQ(runTask(detached->deploymentMarkerCount()), 2);

    // Nothing falls back to a process-wide instance.
    AppViewModel::Services none;
    // Going without persistence excuses only the store; with the other services absent too,
    // construction is refused.
    EXPECT_THROW(AppViewModel(false, none), std::invalid_argument);
}
