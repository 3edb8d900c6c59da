// The daemon sync over canned daemons on the manual clock: when passes come,
// what a pass prints and stores, how many servers it works on at once, and
// servers removed while their detection runs; the policy push to capable
// daemons; and the import pass's claim.

#include "ModelFixture.h"

namespace {

class DaemonSync : public ModelFixture {
protected:
    DaemonSync() { m_fakeDaemons = true; }

    // The model with these servers saved and its start-up work done: the
    // maintenance loop and the daemon sync loop wait on the clock.
    std::unique_ptr<AppViewModel> modelWith(const QList<Server>& servers)
    {
        saveServers(servers);
        auto model = makeModel();
        EXPECT_TRUE(settleUntil([&] { return model->daemonSyncTask().isValid() && m_clock.pendingSleeps() == 2; }));
        return model;
    }

    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> result;
        std::string line;
        for (const char c : text) {
            if (c == '\n') {
                result.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return result;
    }

    int passes(const Server& server) const { return m_daemons.detections(server.id); }
};

} // namespace

TEST_F(DaemonSync, PassesComeFiveSecondsAfterTheStartThenThreeHundredAfterEachEnd)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith({ web });
    // The start-up task started the loop: nothing before 5 s.
    m_clock.advance(4.9);
    settle();
    EXPECT_EQ(passes(web), 0);
    m_clock.advance(0.1);
    settle();
    EXPECT_EQ(passes(web), 1);

    // A pass that takes long: the next one is 300 s after it ended.
    m_daemons.holdDetection = true;
    m_clock.advance(300);
    settle();
    EXPECT_EQ(passes(web), 2);
    m_clock.advance(1000);
    m_daemons.release();
    settle();
    m_clock.advance(299);
    settle();
    EXPECT_EQ(passes(web), 2);
    m_clock.advance(1);
    settle();
    EXPECT_EQ(passes(web), 3);

    // A loop cancelled during its 300 s wait ends without another pass; the
    // new one starts 5 s later.
    model->restartDaemonSync();
    settle();
    m_clock.advance(4);
    settle();
    EXPECT_EQ(passes(web), 3);
    m_clock.advance(1);
    settle();
    EXPECT_EQ(passes(web), 4);
}

TEST_F(DaemonSync, ALoopCancelledBeforeItsFirstPassStillMakesIt)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith({ web });
    const TaskHandle first = model->daemonSyncTask();
    model->restartDaemonSync();
    settle();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_EQ(passes(web), 1); // the cancelled loop's first pass, at once
    EXPECT_TRUE(first.isFinished());
    m_clock.advance(5);
    settle();
    EXPECT_EQ(passes(web), 2); // the new loop's
}

TEST_F(DaemonSync, APassReportsEachServerAndStoresItsStatus)
{
    Server installed = server(QStringLiteral("installed"));
    const Server missing = server(QStringLiteral("missing"));
    const Server offline = server(QStringLiteral("offline"));
    installed.isEnabled = false; // detected and imported all the same
    m_daemons.versions.insert(installed.id, QStringLiteral("8"));
    m_daemons.unreachable.insert(offline.id);
    saveServers({ installed, missing, offline });
    auto model = makeModel();

    testing::internal::CaptureStdout();
    runTask(model->syncAllDaemons());
    settle();
    const std::vector<std::string> printed = lines(testing::internal::GetCapturedStdout());
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.front(), "Dalvern sync: starting for 3 servers");
    EXPECT_EQ(printed.back(), "Dalvern sync: complete");
    const auto has = [&](const std::string& line) { return std::find(printed.begin(), printed.end(), line) != printed.end(); };
    EXPECT_TRUE(has("Dalvern: missing \u2014 not installed"));
    EXPECT_TRUE(has("Dalvern: offline \u2014 unknown/unreachable"));
    EXPECT_TRUE(has("Dalvern: no data returned from daemon for installed"));
    EXPECT_EQ(model->daemonStatus().value(installed.id).kind, DalvernStatus::Kind::installed);
    EXPECT_EQ(model->daemonStatus().value(missing.id), DalvernStatus::notInstalled());
    EXPECT_EQ(model->daemonStatus().value(offline.id), DalvernStatus::unknown());
    // Only the installed daemon was imported (and, at version 8, got the policy).
    EXPECT_FALSE(m_daemons.commandsFor(installed.id).filter(QStringLiteral("===NPROC===")).isEmpty());
    EXPECT_FALSE(m_daemons.commandsFor(installed.id).filter(QStringLiteral("retention.sh --apply")).isEmpty());
    EXPECT_TRUE(m_daemons.commandsFor(missing.id).filter(QStringLiteral("===NPROC===")).isEmpty());
    EXPECT_TRUE(model->daemonImportInFlight().isEmpty());

    // No network: one line, nothing else.
    m_reachability.set(false);
    settle();
    const qsizetype before = m_daemons.commands.size();
    testing::internal::CaptureStdout();
    runTask(model->syncAllDaemons());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Dalvern sync: skipped (no network)\n");
    EXPECT_EQ(m_daemons.commands.size(), before);

    // No servers: the two lines only (the new model's start-up maintenance
    // may print its own line meanwhile, from a worker thread).
    auto empty = makeModel(false);
    testing::internal::CaptureStdout();
    runTask(empty->syncAllDaemons());
    std::vector<std::string> syncLines = lines(testing::internal::GetCapturedStdout());
    std::erase_if(syncLines, [](const std::string& line) { return line.starts_with("StatsStore maintenance: "); });
    EXPECT_EQ(syncLines, (std::vector<std::string> { "Dalvern sync: starting for 0 servers", "Dalvern sync: complete" }));
}

TEST_F(DaemonSync, NeverMoreThanEightServersAtOnce)
{
    QList<Server> fleet;
    for (int i = 0; i < 20; ++i)
        fleet.append(server(QStringLiteral("node-%1").arg(i)));
    saveServers(fleet);
    auto model = makeModel();
    m_daemons.holdDetection = true;
    bool complete = false;
    auto pass = [](AppViewModel* model, bool* complete) -> QCoro::Task<> {
        co_await model->syncAllDaemons();
        *complete = true;
    }(model.get(), &complete);
    settle();
    EXPECT_EQ(m_daemons.detectionsRunning, 8);
    int rounds = 0;
    while (!complete && rounds++ < 10) {
        EXPECT_LE(m_daemons.heldCount(), 8);
        m_daemons.releaseHeld();
        settle();
    }
    EXPECT_TRUE(complete);
    EXPECT_EQ(m_daemons.peakDetections, 8);
    for (const Server& s : fleet)
        EXPECT_EQ(passes(s), 1) << s.name.toStdString();
}

TEST_F(DaemonSync, AServerRemovedDuringItsDetectionGetsNothing)
{
    const Server kept = server(QStringLiteral("kept"));
    const Server gone = server(QStringLiteral("gone"));
    m_daemons.versions.insert(kept.id, QStringLiteral("8"));
    m_daemons.versions.insert(gone.id, QStringLiteral("8"));
    saveServers({ kept, gone });
    auto model = makeModel(true);
    m_daemons.holdDetection = true;
    testing::internal::CaptureStdout();
    bool complete = false;
    auto pass = [](AppViewModel* model, bool* complete) -> QCoro::Task<> {
        co_await model->syncAllDaemons();
        *complete = true;
    }(model.get(), &complete);
    settle();
    runTask(model->removeServer(gone, false));
    m_daemons.release();
    ASSERT_TRUE(settleUntil([&] { return complete && model->daemonImportInFlight().isEmpty(); }));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(model->daemonStatus().contains(gone.id));
    EXPECT_TRUE(model->daemonStatus().contains(kept.id));
    EXPECT_EQ(printed.find("gone"), std::string::npos) << printed;
    EXPECT_EQ(m_daemons.commandsFor(gone.id).size(), 1); // the detection only
}

TEST_F(DaemonSync, PolicyGoesToCapableDaemonsOnly)
{
    const struct {
        std::optional<QString> version; // none: not installed
        bool capable;
    } cases[] = {
        { QStringLiteral("8"), true }, { QStringLiteral("10"), true }, { QStringLiteral("7"), false },
        { QStringLiteral("8.1"), false }, { QStringLiteral("v9"), false }, { QStringLiteral("+"), false },
        { std::nullopt, false },
    };
    QList<Server> servers;
    for (const auto& c : cases) {
        servers.append(server(QStringLiteral("v-") + c.version.value_or(QStringLiteral("none"))));
        if (c.version)
            m_daemons.versions.insert(servers.last().id, *c.version);
    }
    saveServers(servers);
    auto model = makeModel();
    for (const Server& s : servers)
        runTask(model->syncDaemon(s));
    for (qsizetype i = 0; i < servers.size(); ++i)
        EXPECT_EQ(model->daemonSupportsRetentionPolicy(servers[i].id), cases[i].capable) << servers[i].name.toStdString();
    EXPECT_FALSE(model->daemonSupportsRetentionPolicy(QUuid::createUuid()));

    // A cancelled push sends nothing; the others go out with the revision.
    const qsizetype before = m_daemons.commands.size();
    CancelToken cancelled;
    cancelled.cancel();
    runTask(model->pushRetentionPolicyToDaemons(servers, RetentionPolicy {}, 41, cancelled));
    EXPECT_EQ(m_daemons.commands.size(), before);
    m_daemons.failing = { QStringLiteral("--apply 3 30 365 0 42") };
    runTask(model->pushRetentionPolicyToDaemons(servers.mid(0, 2), RetentionPolicy {}, 42));
    EXPECT_EQ(m_daemons.commandsFor(servers[0].id).filter(QStringLiteral("--apply 3 30 365 0 42")).size(), 1);
    EXPECT_EQ(m_daemons.commandsFor(servers[1].id).filter(QStringLiteral("--apply 3 30 365 0 42")).size(), 1);
}

TEST_F(DaemonSync, ASecondNormalPassIsRefusedAFullOneIsNot)
{
    const Server web = server(QStringLiteral("web"));
    m_daemons.versions.insert(web.id, QStringLiteral("7")); // no policy, no retained pages
    saveServers({ web });
    auto model = makeModel(true);
    m_daemons.holdDetection = true;
    auto first = model->importDaemonData(web, false);
    EXPECT_TRUE(model->daemonImportInFlight().contains(web.id));
    testing::internal::CaptureStdout();
    const DaemonImportOutcome refused = runTask(model->importDaemonData(web, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Dalvern: skip web (import already in flight)\n");
    EXPECT_EQ(refused.result, DaemonImportOutcome::Result::skipped);
    EXPECT_TRUE(refused.failure);
    EXPECT_TRUE(model->daemonImportInFlight().contains(web.id));
    auto full = model->importDaemonData(web, true);
    m_daemons.release();
    const DaemonImportOutcome firstOutcome = runTask(std::move(first));
    const DaemonImportOutcome fullOutcome = runTask(std::move(full));
    EXPECT_EQ(firstOutcome.result, DaemonImportOutcome::Result::noData);
    EXPECT_EQ(fullOutcome.result, DaemonImportOutcome::Result::noData);
    // Version 7: neither a policy push nor a retained page.
    // (The status check names the retention script's files too.)
    QStringList others = m_daemons.commandsFor(web.id);
    others.removeIf([](const QString& command) { return command.contains(QLatin1String("===DALVERN_DETECT===")); });
    EXPECT_TRUE(others.filter(QStringLiteral("retention")).isEmpty());
    ASSERT_TRUE(settleUntil([&] { return model->daemonImportInFlight().isEmpty(); }));
    // Neither a server that is gone.
    EXPECT_EQ(runTask(model->importDaemonData(server(QStringLiteral("stranger")), true)).result,
        DaemonImportOutcome::Result::skipped);
}

TEST_F(DaemonSync, ADaemonOfAnotherAccountIsNeitherReadNorRun)
{
    // Installed by this account, later reached as another (root, say).
    const Server shared = server(QStringLiteral("shared"));
    m_daemons.versions.insert(shared.id, QStringLiteral("8"));
    m_daemons.sampleSeconds = { 1799999000, 1799999060 };
    m_daemons.retainedRecords = 2;
    saveServers({ shared });
    auto model = makeModel();
    runTask(model->syncDaemon(shared));
    ASSERT_TRUE(model->daemonSupportsRetentionPolicy(shared.id));
    ASSERT_TRUE(settleUntil([&] { return model->daemonImportInFlight().isEmpty(); }));
    m_daemons.otherOwners.insert(shared.id, QStringLiteral("alice"));
    m_daemons.commands.clear();

    // Every way in: the periodic pass, a normal and a full import, a new history policy.
    runTask(model->syncDaemon(shared));
    for (const bool full : { false, true }) {
        const DaemonImportOutcome outcome = runTask(model->importDaemonData(shared, full));
        EXPECT_EQ(outcome.result, DaemonImportOutcome::Result::skipped) << full;
        EXPECT_EQ(outcome.failure, QStringLiteral("Tarnel Daemon installed by another account (alice)")) << full;
        EXPECT_EQ(outcome.fetchedSamples, 0) << full;
        EXPECT_EQ(outcome.importedRetainedRecords, 0) << full;
    }
    EXPECT_EQ(model->daemonStatus().value(shared.id), DalvernStatus::otherAccount(QStringLiteral("alice")));
    EXPECT_FALSE(model->daemonSupportsRetentionPolicy(shared.id));
    HistorySetting setting;
    setting.policy = RetentionPolicy { 5, 40, 400, std::nullopt };
    model->applyHistorySetting(setting);
    const TaskHandle policyTask = model->historyPolicyTask();
    ASSERT_TRUE(settleUntil([&] { return policyTask.isFinished() && model->daemonImportInFlight().isEmpty(); }));

    const QStringList sent = m_daemons.commandsFor(shared.id);
    EXPECT_EQ(m_daemons.detections(shared.id), 3);
    EXPECT_EQ(sent.size(), 3) << sent.join(QStringLiteral("\n---\n")).toStdString();
}
