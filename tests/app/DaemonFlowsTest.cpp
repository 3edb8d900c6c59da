// The daemon install and upgrade flows over canned daemons: the install's
// published log and its end states, late log lines, the detail view's set-up
// with its floors, the upgrade of one server and of every outdated one with
// the bulk progress, and which servers count as outdated.

#include "ModelFixture.h"

namespace {

// The tests share one scheme: what a server answers is set in m_daemons before the call that asks
// for it, the model runs a flow over those answers, and the test then reads the model's published
// state, the lines logged and the commands the server was sent. An answer set too late is not seen
// by the step that needed it, so the order of these lines matters.
class DaemonFlows : public ModelFixture {
protected:
    // Set in the constructor, which runs before any test body, so the flag is in place by the time
    // a test builds its model.
    DaemonFlows() { m_fakeDaemons = true; }

    // Servers are saved first, then the model is built, so it starts with them already in the
    // store.
    std::unique_ptr<AppViewModel> modelWith(const QList<Server>& servers)
    {
        saveServers(servers);
        return makeModel();
    }

    // Detected through a sync of the server, as the model learns it.
    void detect(AppViewModel& model, const Server& server, const QString& version)
    {
        // The version has to be in place before the sync, which is what asks for it. A second call
        // for the same server replaces the earlier answer.
        m_daemons.versions.insert(server.id, version);
        runTask(model.syncDaemon(server));
    }
};

} // namespace

TEST_F(DaemonFlows, InstallPublishesItsLogThenSuccessAndTheStatus)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith({ web });
    m_daemons.yieldEachCommand = true;
    m_daemons.installerOutput = QStringLiteral("warning: no docker\nwarning: no cron; it stops at the next reboot\n"
                                               "dalvern installed");
    model->installDaemon(web);
    // The pending state is there as soon as installDaemon returns, while the install itself is
    // still to run. The signal is connected after this check, so `seen` holds later changes only.
    EXPECT_EQ(model->pendingDaemonInstalls().value(web.id), PendingDaemonInstall::installing());
    QList<PendingDaemonInstall> seen;
    QObject::connect(model.get(), &AppViewModel::pendingDaemonInstallsChanged,
        [&] { seen.append(model->pendingDaemonInstalls().value(web.id)); });
    m_daemons.versions.insert(web.id, QStringLiteral("8"));
    // The status is refreshed only after a successful install, so its arrival marks the end of the
    // whole flow and not just of the installer.
    ASSERT_TRUE(settleUntil([&] { return model->daemonStatus().contains(web.id); }));
    // The installer's warnings stay with the success, the log gone.
    EXPECT_EQ(model->pendingDaemonInstalls().value(web.id).kind, PendingDaemonInstall::Kind::success);
    // Only the installer's "warning: " lines are kept, each without its prefix and made a
    // sentence: "warning: no docker" becomes "No docker.". The closing "dalvern installed" is no
    // warning and is left out.
    EXPECT_EQ(model->pendingDaemonInstalls().value(web.id).text,
        QStringLiteral("No docker.\nNo cron; it stops at the next reboot."));
    EXPECT_EQ(model->daemonStatus().value(web.id).version, QStringLiteral("8"));
    // The log grew line by line while the install ran.
    QString log;
    // Each installing state carries the whole log so far, so the last one wins and holds the full
    // text. The success state is passed over because its text is the warnings.
    for (const PendingDaemonInstall& state : seen)
        if (state.kind == PendingDaemonInstall::Kind::installing)
            log = state.text;
    EXPECT_TRUE(log.startsWith(QStringLiteral("$ sudo -n mkdir -p /opt/dalvern\nUploading scripts...\n  Uploading collect.sh...\n")))
        << log.toStdString();
    // installDaemon takes no settings, so the command carries 60, 30 and 100, the same values
    // other tests pass to setUpDaemon by hand.
    EXPECT_TRUE(log.contains(QStringLiteral("$ sudo -n sh install.sh --dir /opt/dalvern --interval 60 --max-days 30 --max-size 100")));
    EXPECT_TRUE(log.contains(QStringLiteral("\nwarning: no docker\nwarning: no cron; it stops at the next reboot\n"
                                            "dalvern installed\n")))
        << log.toStdString();

    // A line that comes after the end is dropped.
    model->appendDaemonInstallLog(QStringLiteral("late"), web);
    // Lets queued work run before the check, which would otherwise pass merely because the late
    // line had not been handled yet.
    settle();
    EXPECT_EQ(model->pendingDaemonInstalls().value(web.id),
        PendingDaemonInstall::success(QStringLiteral("No docker.\nNo cron; it stops at the next reboot.")));
    // A success stays on show until it is dismissed; nothing before this call took the entry away.
    model->dismissDaemonInstall(web);
    EXPECT_FALSE(model->pendingDaemonInstalls().contains(web.id));
}

TEST_F(DaemonFlows, InstallFailuresAndACancelledPrompt)
{
    const Server failing = server(QStringLiteral("failing"));
    const Server asking = server(QStringLiteral("asking"));
    auto model = modelWith({ failing, asking });
    // Held in a variable so that it lives to the end of the test; a temporary would be destroyed
    // by the end of this statement, before any prompt comes up.
    SudoPromptPresenter window = model->registerSudoPresenter();

    m_daemons.installerOutput = QStringLiteral("dalvern: sqlite3 is not installed");
    model->installDaemon(failing);
    // Waits for any end state rather than for a failure, so that a wrong outcome shows up in the
    // comparison below with its value and not as a bare timeout.
    ASSERT_TRUE(settleUntil([&] { return model->pendingDaemonInstalls().value(failing.id).kind != PendingDaemonInstall::Kind::installing; }));
    EXPECT_EQ(model->pendingDaemonInstalls().value(failing.id),
        PendingDaemonInstall::failed(QStringLiteral("Installation failed: dalvern: sqlite3 is not installed")));
    EXPECT_FALSE(model->daemonStatus().contains(failing.id)); // no refresh after a failure
    model->appendDaemonInstallLog(QStringLiteral("late"), failing);
    settle();
    EXPECT_EQ(model->pendingDaemonInstalls().value(failing.id).text,
        QStringLiteral("Installation failed: dalvern: sqlite3 is not installed"));

    // With this answer the install can't go on without a sudo password, so it stops at a request.
    // The request names the action it is for, which is checked before it is answered.
    m_daemons.privilege.insert(asking.id, QStringLiteral("PASSWORD"));
    model->installDaemon(asking);
    ASSERT_TRUE(settleUntil([&] { return model->sudoPasswordRequest().has_value(); }));
    EXPECT_EQ(model->sudoPasswordRequest()->action, DaemonAction::install);
    // An answer without a value is a cancel. It removes the pending entry altogether, where a
    // failed install leaves one with its message.
    model->answerSudoPasswordRequest(std::nullopt);
    settle();
    EXPECT_FALSE(model->pendingDaemonInstalls().contains(asking.id));
}

TEST_F(DaemonFlows, SetUpRaisesTheSettingsToTheirFloorsAndThrowsItsErrors)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith({ web });
    QStringList log;
    m_daemons.versions.insert(web.id, QStringLiteral("8"));
    // Each of the three values is below its floor: 5, 0 and 5 reach the installer as 10, 1 and 10.
    runTask(model->setUpDaemon(web, 5, 0, 5, [&](const QString& line) { log.append(line); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Uploading scripts...")));
    EXPECT_FALSE(m_daemons.commandsFor(web.id).filter(QStringLiteral("install.sh --dir /opt/dalvern --interval 10 --max-days 1 --max-size 10 ")).isEmpty());
    EXPECT_EQ(model->daemonStatus().value(web.id).kind, DalvernStatus::Kind::installed);
    // This flow reports through its callback and its result or exception, so it leaves no entry
    // among the pending installs.
    EXPECT_TRUE(model->pendingDaemonInstalls().isEmpty());

    // The first failing step's error reaches the caller; nothing is refreshed.
    const Server plain = server(QStringLiteral("plain"));
    // The model was built with the first server only, so this one is added through the model
    // itself.
    runTask(model->saveServer(plain, {}));
    m_daemons.privilege.insert(plain.id, QStringLiteral("NOSUDO"));
    try {
        runTask(model->setUpDaemon(plain, 60, 30, 100));
        // Reached only if the set-up didn't throw. The try block is used instead of EXPECT_THROW
        // because the kind of the error is checked as well.
        ADD_FAILURE() << "no error";
    } catch (const DalvernError& error) {
        EXPECT_EQ(error.kind(), DalvernError::Kind::sudoUnavailable);
    }
    // Sudo works again from here, so the next error can only come from the upload. That one is an
    // SSHError, as a command failed, and not a DalvernError.
    m_daemons.privilege.remove(plain.id);
    m_daemons.failing = { QStringLiteral("base64 -d > /opt/dalvern/.staging/retention.sql") };
    EXPECT_THROW(runTask(model->setUpDaemon(plain, 60, 30, 100)), SSHError);
    EXPECT_FALSE(model->daemonStatus().contains(plain.id));
}

TEST_F(DaemonFlows, WhichDaemonsAreOutdated)
{
    // The line is drawn at 8. As text "10" and "08" would both sort before "8" and look outdated;
    // as numbers they are not. "v9" doesn't read as a number and counts as outdated, while no
    // version at all means there is no daemon to update.
    const QList<std::pair<std::optional<QString>, bool>> cases {
        // Compared as numbers: a newer daemon is never offered a downgrade.
        { QStringLiteral("8"), false }, { QStringLiteral("7"), true }, { QStringLiteral("9"), false },
        { QStringLiteral("10"), false }, { QStringLiteral("08"), false }, { QStringLiteral("8.0"), false },
        { QStringLiteral("v9"), true }, { std::nullopt, false },
    };
    QList<Server> servers;
    for (const auto& [version, outdated] : cases)
        servers.append(server(QStringLiteral("v-") + version.value_or(QStringLiteral("none"))));
    const Server offline = server(QStringLiteral("offline"));
    const Server unseen = server(QStringLiteral("unseen"));
    auto model = modelWith(servers + QList<Server> { offline, unseen });
    // servers[i] belongs to cases[i], as both lists are in the same order. The case without a
    // version is synced too, so that it stands for a server known to have no daemon, unlike
    // `unseen`, which is never asked.
    for (qsizetype i = 0; i < cases.size(); ++i) {
        if (cases[i].first)
            detect(*model, servers[i], *cases[i].first);
        else
            runTask(model->syncDaemon(servers[i]));
    }
    m_daemons.unreachable.insert(offline.id);
    runTask(model->syncDaemon(offline));
    // Filled in the order the servers were saved, so the comparison at the end also checks the
    // order of the model's list: "7" first, then "v9".
    QList<Server> expected;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(model->needsDaemonUpdate(servers[i]), cases[i].second) << servers[i].name.toStdString();
        if (cases[i].second)
            expected.append(servers[i]);
    }
    // Neither a failed sync nor a missing one gives a version to compare, so neither server is
    // offered an update.
    EXPECT_FALSE(model->needsDaemonUpdate(offline));
    EXPECT_FALSE(model->needsDaemonUpdate(unseen));
    EXPECT_EQ(model->serversNeedingDaemonUpdate(), expected);
}

TEST_F(DaemonFlows, UpgradeOneServer)
{
    const Server web = server(QStringLiteral("web"));
    auto model = modelWith({ web });
    detect(*model, web, QStringLiteral("7"));
    QList<bool> inProgress;
    QObject::connect(model.get(), &AppViewModel::daemonUpgradesInProgressChanged,
        [&] { inProgress.append(model->daemonUpgradesInProgress().contains(web.id)); });
    // This is what the refresh at the end of the upgrade finds. It is set after the sync that
    // found 7, as the server must count as outdated first.
    m_daemons.versions.insert(web.id, QStringLiteral("8"));
    QStringList log;
    m_daemons.installerOutput = QStringLiteral("warning: no cron\ndalvern installed");
    EXPECT_EQ(runTask(model->upgradeDaemon(web, [&](const QString& line) { log.append(line); })),
        QStringList { QStringLiteral("No cron.") });
    // Exactly two changes: the id goes in when the upgrade starts and comes out when it ends.
    EXPECT_EQ(inProgress, (QList<bool> { true, false }));
    EXPECT_TRUE(log.contains(QStringLiteral("Reading existing config...")));
    EXPECT_EQ(model->daemonStatus().value(web.id).version, QStringLiteral("8"));
    EXPECT_FALSE(model->needsDaemonUpdate(web));

    // A failure leaves no id behind and refreshes nothing.
    m_daemons.versions.insert(web.id, QStringLiteral("9"));
    m_daemons.failing = { QStringLiteral("' install.sh --dir") };
    // Counted before the failing upgrade, because a refresh can be told only by one more
    // detection. The version 9 set above would show in the status if one ran.
    const qsizetype detections = m_daemons.detections(web.id);
    EXPECT_THROW(runTask(model->upgradeDaemon(web)), SSHError);
    EXPECT_TRUE(model->daemonUpgradesInProgress().isEmpty());
    EXPECT_EQ(m_daemons.detections(web.id), detections);
}

TEST_F(DaemonFlows, UpgradeAllCountsEachServerAndShowsProgress)
{
    const Server a = server(QStringLiteral("a"));
    const Server b = server(QStringLiteral("b"));
    const Server c = server(QStringLiteral("c"));
    const Server current = server(QStringLiteral("current"));
    auto model = modelWith({ a, b, c, current });
    SudoPromptPresenter window = model->registerSudoPresenter();

    // Nothing outdated: nothing happens.
    QStringList log;
    const auto record = [&](const QString& line) { log.append(line); };
    // No server has been synced yet, so no version is known and none counts as outdated, whatever
    // is saved.
    EXPECT_EQ(runTask(model->upgradeAllDaemons(record)), (DaemonUpgradeCounts { 0, 0 }));
    EXPECT_FALSE(model->daemonBulkUpgrade());
    EXPECT_TRUE(log.isEmpty());

    for (const Server& s : { a, b, c })
        detect(*model, s, QStringLiteral("7"));
    detect(*model, current, QStringLiteral("8"));
    m_daemons.privilege.insert(b.id, QStringLiteral("PASSWORD"));
    QList<std::optional<std::pair<int, int>>> progress;
    QObject::connect(model.get(), &AppViewModel::daemonBulkUpgradeChanged, [&] {
        const auto& bulk = model->daemonBulkUpgrade();
        // An empty value stands for the progress being cleared, so the end of the run is recorded
        // as a step of its own.
        progress.append(bulk ? std::optional(std::pair(bulk->done, bulk->total)) : std::nullopt);
    });
    // The second server's prompt is cancelled.
    QObject::connect(model.get(), &AppViewModel::sudoPasswordRequestChanged, model.get(), [&] {
        // The signal also fires when the request is cleared, hence the check. The answer is queued
        // so that it runs from the event loop and doesn't re-enter the model while it is still
        // publishing the request.
        if (model->sudoPasswordRequest())
            QMetaObject::invokeMethod(model.get(), [&] { model->answerSudoPasswordRequest(std::nullopt); }, Qt::QueuedConnection);
    });
    m_daemons.installerOutput = QStringLiteral("warning: no cron\ndalvern installed");
    // Servers a and c succeed and b fails. The last 2 comes from the one warning each of a and c.
    EXPECT_EQ(runTask(model->upgradeAllDaemons(record)), (DaemonUpgradeCounts { 2, 1, 2 }));
    // The total is 3, as the server at version 8 is not part of the run. The step from 1 to 2 is
    // b's: a failure counts as done too, or the progress would never reach its total.
    const QList<std::optional<std::pair<int, int>>> expected { std::pair(0, 3), std::pair(1, 3), std::pair(2, 3),
        std::pair(3, 3), std::nullopt };
    EXPECT_EQ(progress, expected);
    // A server's warnings follow its OK line, and c is still upgraded after b failed.
    EXPECT_EQ(log,
        (QStringList { QStringLiteral("Upgrading a..."), QStringLiteral("  a: OK"), QStringLiteral("  a: No cron."),
            QStringLiteral("Upgrading b..."),
            QStringLiteral("  b: FAILED \u2014 ") + DalvernError::cancelled().errorDescription(), QStringLiteral("Upgrading c..."),
            QStringLiteral("  c: OK"), QStringLiteral("  c: No cron.") }));
    EXPECT_TRUE(model->daemonUpgradesInProgress().isEmpty());
    EXPECT_TRUE(m_daemons.commandsFor(current.id).filter(QStringLiteral("install.sh")).isEmpty());
}
