// Removing a server: refusals while another removal or a sudo prompt is
// open, a cancelled prompt, another account's daemon left in place, what goes (files, history, state, keychain item,
// the alert sound) and what stays when a file or the store cannot be
// written, and a poll under way across the removal.

#include "ModelFixture.h"

#include "alerts/DeploymentTracker.h"

#include <QCoroFuture>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Adds to the shared model fixture what the removal tests have in common: fake daemons, a server
// that alerts on its first poll, and readers for the files and the history that a removal touches.
class ServerRemoval : public ModelFixture {
protected:
    // Set in the constructor, which GoogleTest runs before SetUp and the test body, so the flag is
    // in place before a model is made.
    ServerRemoval() { m_fakeDaemons = true; }

    // A server whose canned CPU figure (95 %) alerts at once.
    Server hot(const QString& name)
    {
        // The canned 95 % lies above both limits (50 and 80), and with no warm-up the first poll
        // already raises the alert. The output is registered under this server's id, so the test
        // has to save and poll this same object.
        Server s = server(name);
        s.thresholds.cpuWarning = 50;
        s.thresholds.cpuCritical = 80;
        s.thresholds.warmupSeconds = 0;
        m_fleet.outputs.insert(s.id, FakeFleet::output(95, 10));
        return s;
    }

    QByteArray file(const QString& name) const
    {
        // A file that cannot be opened reads as empty, the same as an empty file.
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool stored(const QUuid& id) { return runTask(latest(m_store.get(), id)).has_value(); }

    // Store pointer and id are taken by value, so the coroutine frame holds its own copies while
    // it waits for the read.
    static QCoro::Task<std::optional<ServerStats>> latest(StatsStore* store, QUuid id)
    {
        QFuture<std::optional<ServerStats>> read = store->latestSnapshot(id);
        co_return co_await read;
    }

    // The task is created by the caller, before the try block is entered. The refusal therefore
    // has to come out of the awaited task; an exception thrown by the call itself would not be
    // caught here.
    template <typename Task>
    static void expectBusy(Task&& task)
    {
        try {
            runTask(std::forward<Task>(task));
            ADD_FAILURE() << "not refused";
        } catch (const DalvernError& error) {
            EXPECT_EQ(error, DalvernError::sudoPromptBusy());
        }
    }
};

} // namespace

TEST_F(ServerRemoval, OneAtATimeAndNeverWhileAPromptIsOpen)
{
    const Server web = server(QStringLiteral("web"));
    const Server db = server(QStringLiteral("db"));
    saveServers({ web, db });
    auto model = makeModel();
    // Has to stay in scope: with no presenter registered, a password request ends cancelled at
    // once and no prompt opens.
    SudoPromptPresenter window = model->registerSudoPresenter();

    // A prompt for another server is open.
    m_daemons.privilege.insert(db.id, QStringLiteral("PASSWORD"));
    // Not awaited yet: the request runs as far as its prompt and stays suspended there, which is
    // the state the removal must meet.
    auto asking = model->requestPrivilege(db, DaemonAction::update);
    ASSERT_TRUE(model->sudoPasswordRequest());
    expectBusy(model->removeServer(web, false));
    // A refused removal must not leave its mark behind, or each later removal would find the model
    // busy.
    EXPECT_FALSE(model->serverRemovalInProgress());
    // No password means cancelled. The request has to end here, since its open prompt would also
    // refuse the removal that follows.
    model->answerSudoPasswordRequest(std::nullopt);
    EXPECT_THROW(runTask(std::move(asking)), DalvernError);

    // A removal waits for the daemon's status: a second one is refused.
    m_daemons.holdDetection = true;
    // Held at the detection, the removal stays suspended after it has marked web as in progress,
    // so the second call meets it halfway.
    auto removing = model->removeServer(web, true);
    EXPECT_EQ(model->serverRemovalInProgress(), web.id);
    expectBusy(model->removeServer(db, false));
    // The refused call neither cleared the mark nor put db in its place.
    EXPECT_EQ(model->serverRemovalInProgress(), web.id);
    // Released before the wait; otherwise runTask would wait for a detection that does not come.
    m_daemons.release();
    runTask(std::move(removing));
    EXPECT_FALSE(model->serverRemovalInProgress());
    EXPECT_EQ(model->servers(), QList<Server> { db });
    // The daemon went first: folder, uninstaller upload, the uninstall as root.
    const QStringList commands = m_daemons.commandsFor(web.id);
    // Guards the index below, which counts back from the end: the last command is a detection that
    // follows the uninstall, and the one before it is the uninstall itself.
    ASSERT_GE(commands.size(), 5);
    EXPECT_TRUE(commands.last().contains(QLatin1String("===DALVERN_DETECT===")));
    EXPECT_TRUE(commands[commands.size() - 2].endsWith(QLatin1String("' uninstall.sh --dir /opt/dalvern --run-as \"$RUN_AS\"")));
}

TEST_F(ServerRemoval, ACancelledPromptChangesNothing)
{
    const Server web = server(QStringLiteral("web"));
    saveServers({ web });
    auto model = makeModel();
    SudoPromptPresenter window = model->registerSudoPresenter();
    m_daemons.privilege.insert(web.id, QStringLiteral("PASSWORD"));
    // Taken before the removal starts, so that the later comparison is byte for byte and also
    // notices a file rewritten with other content.
    const QByteArray serversFile = file(PersistenceService::serversFile);
    auto removing = model->removeServer(web, true);
    ASSERT_TRUE(model->sudoPasswordRequest());
    EXPECT_EQ(model->sudoPasswordRequest()->action, DaemonAction::remove);
    model->answerSudoPasswordRequest(std::nullopt);
    try {
        runTask(std::move(removing));
        ADD_FAILURE() << "no error";
    } catch (const DalvernError& error) {
        EXPECT_EQ(error, DalvernError::cancelled());
    }
    EXPECT_FALSE(model->serverRemovalInProgress());
    EXPECT_EQ(model->servers(), QList<Server> { web });
    EXPECT_EQ(file(PersistenceService::serversFile), serversFile);
    // Clearing a keychain entry is recorded here as a save of empty passwords, so an empty list
    // means the entry was not touched.
    EXPECT_TRUE(m_savedPasswords.isEmpty());
}

TEST_F(ServerRemoval, AnotherAccountsDaemonStaysAndSoDoesTheServer)
{
    const Server web = server(QStringLiteral("web"));
    m_daemons.otherOwners.insert(web.id, QStringLiteral("alice"));
    saveServers({ web });
    auto model = makeModel();
    // Drops what was recorded so far, so that the single command counted below belongs to the
    // removal.
    m_daemons.commands.clear();
    try {
        runTask(model->removeServer(web, true));
        ADD_FAILURE() << "removed with the daemon";
    } catch (const DalvernError& error) {
        EXPECT_EQ(error, DalvernError::otherAccount(QStringLiteral("alice")));
        EXPECT_TRUE(error.errorDescription().startsWith(QStringLiteral("Tarnel Daemon installed by another account (alice)")))
            << error.errorDescription().toStdString();
    }
    // Nothing but the detection reached the server.
    EXPECT_EQ(m_daemons.commandsFor(web.id).size(), 1);
    EXPECT_EQ(m_daemons.detections(web.id), 1);
    EXPECT_FALSE(model->serverRemovalInProgress());
    EXPECT_EQ(model->servers(), QList<Server> { web });
    // Without its daemon the server goes.
    runTask(model->removeServer(web, false));
    EXPECT_TRUE(model->servers().isEmpty());
    // Still one, from the refused attempt: a removal that leaves the daemon alone does not look
    // for it either.
    EXPECT_EQ(m_daemons.detections(web.id), 1);
}

TEST_F(ServerRemoval, EverythingOfTheServerGoesAndOnlyThat)
{
    Server web = hot(QStringLiteral("web"));
    // Password sign-in is what makes the removal clear a keychain entry; the key-only server
    // further down shows the opposite case.
    web.authMethod = AuthMethod::password();
    const Server db = hot(QStringLiteral("db"));
    saveServers({ web, db });
    auto model = makeModel();
    runTask(model->pollServer(web));
    runTask(model->pollServer(db));
    // Brings the snapshots of both polls into the database before stored() looks for them.
    m_store->flush();
    // Selection, open history and snooze give the model state tied to web, so that the checks
    // after the removal have something to find missing.
    model->setSelectedServerId(web.id);
    model->openServerHistory(web);
    model->snooze(web.id, SnoozeDuration::minutes15);
    ASSERT_TRUE(stored(web.id));
    ASSERT_TRUE(model->snoozedUntil().contains(web.id));

    const qsizetype commandsBefore = m_daemons.commands.size();
    runTask(model->removeServer(web, false));
    EXPECT_EQ(m_daemons.commands.size(), commandsBefore); // no SSH at all
    EXPECT_FALSE(model->serverRemovalInProgress());
    EXPECT_EQ(model->servers(), QList<Server> { db });
    // Without this check the loop below would also pass on an empty list, even if db's alerts had
    // been lost with web's.
    EXPECT_FALSE(model->alerts().isEmpty());
    for (const MonitorAlert& alert : model->alerts())
        EXPECT_EQ(alert.serverId, db.id);
    EXPECT_FALSE(model->latestStats().contains(web.id));
    EXPECT_FALSE(model->statsHistory().contains(web.id));
    EXPECT_FALSE(model->deploymentEvents().contains(web.id));
    EXPECT_FALSE(model->snoozedUntil().contains(web.id));
    EXPECT_FALSE(model->failureCounts().contains(web.id));
    EXPECT_FALSE(model->selectedServerId());
    EXPECT_TRUE(m_alertStates.serverStates(web.id).isEmpty());
    EXPECT_FALSE(model->deploymentTracker().previous().contains(web.id));
    EXPECT_FALSE(stored(web.id));
    EXPECT_TRUE(stored(db.id));
    // alerts.json is written although no alert was cleared: without web's.
    const QByteArray webId = web.id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    const QByteArray dbId = db.id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    EXPECT_FALSE(file(PersistenceService::alertsFile).contains(webId));
    // Finding db also proves that the file was there and readable, which the absence of web alone
    // does not.
    EXPECT_TRUE(file(PersistenceService::alertsFile).contains(dbId));
    EXPECT_FALSE(file(PersistenceService::serversFile).contains(webId));
    // One save for web with empty passwords is how the cleared entry shows; a second would mean
    // that another server's entry was touched.
    ASSERT_EQ(m_savedPasswords.size(), 1);
    EXPECT_EQ(m_savedPasswords[0].first, web.id);
    EXPECT_EQ(m_savedPasswords[0].second, SSHPasswords {});

    // A key-only server leaves the keychain alone; the selection of another stays.
    model->setSelectedServerId(db.id);
    const Server spare = server(QStringLiteral("spare"));
    runTask(model->saveServer(spare, {}));
    runTask(model->removeServer(spare, false));
    EXPECT_EQ(m_savedPasswords.size(), 1);
    EXPECT_EQ(model->selectedServerId(), db.id);
    // A removed server cannot come back through the editor.
    EXPECT_THROW(runTask(model->saveServer(web, {})), std::invalid_argument);
}

TEST_F(ServerRemoval, AnotherAlertingServerKeepsTheSound)
{
    const Server web = hot(QStringLiteral("web"));
    const Server db = hot(QStringLiteral("db"));
    saveServers({ web, db });
    auto model = makeModel();
    runTask(model->pollServer(web));
    runTask(model->pollServer(db));
    runTask(model->removeServer(web, false));
    // Both servers alert at 95 %. Removing web takes only its own id out of the alerting set, and
    // the sound lasts until that set is empty, which happens when db goes.
    EXPECT_TRUE(model->isAlertSounding());
    EXPECT_EQ(model->alertingServerIds(), QSet<QUuid> { db.id });
    runTask(model->removeServer(db, false));
    EXPECT_FALSE(model->isAlertSounding());
}

TEST_F(ServerRemoval, FilesAndHistoryStayWhenTheyCannotBeWritten)
{
    const Server web = hot(QStringLiteral("web"));
    saveServers({ web });
    auto model = makeModel();
    runTask(model->pollServer(web)); // alerts in memory, not yet in alerts.json
    const QList<MonitorAlert> alerts = model->alerts();
    ASSERT_FALSE(alerts.isEmpty());

    // The history database refuses the deletion: both files are written back.
    QProcess sqlite;
    // A separate process drops the table from the store's own database file, so the store meets
    // the missing table only when the removal deletes web's rows.
    sqlite.start(QStringLiteral("sqlite3"), { m_dir.filePath(QStringLiteral("history.db")), QStringLiteral("DROP TABLE server_volumes;") });
    ASSERT_TRUE(sqlite.waitForFinished());
    EXPECT_ANY_THROW(runTask(model->removeServer(web, false)));
    EXPECT_FALSE(model->serverRemovalInProgress());
    EXPECT_EQ(model->servers(), QList<Server> { web });
    EXPECT_EQ(model->alerts().size(), alerts.size());
    const QByteArray id = web.id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    EXPECT_TRUE(file(PersistenceService::serversFile).contains(id));
    // The alerts were only in memory before the removal, so web's id can be in this file only
    // because the failed removal wrote them back.
    EXPECT_TRUE(file(PersistenceService::alertsFile).contains(id));

    // servers.json cannot be replaced: the alerts go back, the error comes out.
    QFile::remove(m_dir.filePath(PersistenceService::serversFile));
    // A folder under the file's name blocks the write even for root, whom file permissions would
    // not stop. The real file has to go first, or mkdir fails.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(PersistenceService::serversFile));
    EXPECT_THROW(runTask(model->removeServer(web, false)), PersistenceError);
    EXPECT_FALSE(model->serverRemovalInProgress());
    EXPECT_EQ(model->servers(), QList<Server> { web });
    EXPECT_TRUE(file(PersistenceService::alertsFile).contains(id));
}

TEST_F(ServerRemoval, APollUnderWayLeavesNoTrace)
{
    const Server web = hot(QStringLiteral("web"));
    saveServers({ web });
    auto model = makeModel();
    // The poll stops at its script run, so the removal completes in between and the 95 % result
    // arrives for a server that is already gone.
    m_fleet.holdRuns = true;
    auto poll = model->pollServer(web);
    runTask(model->removeServer(web, false));
    m_fleet.release();
    runTask(std::move(poll));
    // A late snapshot still waiting to be written would reach the database here, so the stored()
    // check below would see it.
    m_store->flush();
    EXPECT_TRUE(model->alerts().isEmpty());
    EXPECT_TRUE(model->alertingServerIds().isEmpty());
    EXPECT_FALSE(model->latestStats().contains(web.id));
    // Counts starts, so even a sound that began and was stopped again would show.
    EXPECT_EQ(m_soundStarts, 0);
    EXPECT_TRUE(m_alertStates.serverStates(web.id).isEmpty());
    EXPECT_FALSE(stored(web.id));
}
