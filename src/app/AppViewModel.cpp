/*
 * Builds the application model, loads its saved state and looks after its background work until it
 * is destroyed. With persistence on, the constructor loads the files first and only then connects
 * the delayed alert write and the reachability source. Loading also starts two tasks: one fetches
 * the latest stored sample of each server, the other applies the history policy, takes the store
 * through its upkeep steps and then starts the periodic maintenance loop and the daemon sync. The
 * model can be destroyed while a task waits, so the coroutines that use it hold a QPointer and
 * test it, with isGone(), after each co_await.
 */
#include "app/AppViewModel.h"
#include "app/PrintLine.h"

#include "alerts/AlertService.h"
#include "alerts/AlertSoundPlayer.h"
#include "alerts/DeploymentTracker.h"
#include "app/Reachability.h"
#include "model/TerminalText.h"
#include "store/StatsStore.h"
#include "store/StoreError.h"

#include <QCoroFuture>
#include <QTimer>

#include <cstdio>

namespace {

QString describe(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// The services, checked before the model takes them: a missing one is a
// programming error that must not turn into a silent fallback.
static const AppViewModelServices& checked(const AppViewModelServices& services, bool persistsData)
{
    const auto require = [](bool present, const char* name) {
        if (!present)
            throw std::invalid_argument(std::string("The application model needs its ") + name + " service");
    };
    require(services.persistence, "persistence");
    // The store may be missing only when persistence is off. historyQuery is not checked at all,
    // since the constructor makes a default for it from the store.
    require(services.store || !persistsData, "history store");
    require(services.alertService, "alert");
    require(services.alertStates, "alert state");
    require(services.soundPlayer, "alert sound");
    require(services.dalvern, "daemon");
    require(bool(services.commandRunner), "command runner");
    require(services.clock, "clock");
    require(services.reachability, "reachability");
    require(bool(services.savePasswords), "password");
    return services;
}

// The services are checked inside the initializer of m_collector, so a missing one throws out of
// the constructor and no model comes into being. Without persistence the store stays null even if
// one was passed, and the body ends early: no files are loaded, and neither the alert timer nor
// the reachability source is started.
AppViewModel::AppViewModel(bool persistsData, Services services, QObject* parent)
    : QObject(parent)
    , m_collector(checked(services, persistsData).commandRunner)
    , m_alertService(services.alertService)
    , m_deploymentTracker(std::make_unique<DeploymentTracker>())
    , m_persistsData(persistsData)
    , m_persistence(services.persistence)
    , m_dalvern(services.dalvern)
    , m_reachability(services.reachability)
    , m_store(persistsData ? services.store : nullptr)
    , m_alertStates(services.alertStates)
    , m_soundPlayer(services.soundPlayer)
    , m_clock(services.clock)
    , m_savePasswords(std::move(services.savePasswords))
    , m_historyQuery(std::move(services.historyQuery))
{
    if (!m_persistsData)
        return;
    if (!m_historyQuery) {
        // The default query captures the store and not the model, so copies of it do not depend on
        // the model's lifetime, only on the store's.
        StatsStore* store = m_store;
        m_historyQuery = [store](QUuid id, QDateTime from, QDateTime to, int maxPoints) {
            return store->aggregatedSnapshots(id, from, to, maxPoints);
        };
    }
    loadData();
    // After the load: reading the file is no change to write back.
    m_alertsWrite = new QTimer(this);
    // scheduleAlertsWrite leaves a running timer alone, so the write comes a fixed delay after the
    // first change of a burst, however long the burst goes on.
    m_alertsWrite->setSingleShot(true);
    m_alertsWrite->setInterval(alertsWriteDelayMs);
    connect(m_alertsWrite, &QTimer::timeout, this, &AppViewModel::writeAlerts);
    connect(this, &AppViewModel::alertsChanged, this, &AppViewModel::scheduleAlertsWrite);
    connect(m_reachability, &ReachabilitySource::reachabilityChanged, this, [this](bool reachable) {
        // Handled from the event loop, like every other update of the model.
        QMetaObject::invokeMethod(this, [this, reachable] { handleReachability(reachable); }, Qt::QueuedConnection);
    });
    // Started after the connection is made, so that an early report is not lost.
    m_reachability->start();
}

// Saves the alerts first, because the timer that would have written them is destroyed with the
// model. The sudo continuation is moved out of its member before it is called, so it cannot be
// called a second time.
AppViewModel::~AppViewModel()
{
    writePendingAlerts();
    m_destroying = true;
    // A request still waiting for the sheet ends cancelled rather than never.
    if (std::function<void(std::optional<QString>)> continuation = std::exchange(m_sudoContinuation, {}))
        continuation(std::nullopt);
    for (const TaskHandle& task : std::as_const(m_monitoringTasks))
        task.cancel();
    for (const TaskHandle& task : std::as_const(m_historyEvictionTimers))
        task.cancel();
    m_historyMaintenanceTask.cancel();
    m_historyPolicyTask.cancel();
    m_daemonSyncTask.cancel();
    m_snoozeExpiryTask.cancel();
}

// --- Fields the views set ----------------------------------------------------

void AppViewModel::setSettings(const AppSettings& settings)
{
    assign(m_settings, settings, &AppViewModel::settingsChanged);
}

void AppViewModel::setSelectedServerId(std::optional<QUuid> id)
{
    assign(m_selectedServerId, id, &AppViewModel::selectedServerIdChanged);
}

void AppViewModel::setNavigateToServer(std::optional<QUuid> id)
{
    assign(m_navigateToServer, id, &AppViewModel::navigateToServerChanged);
}

void AppViewModel::setSelectedTimeRange(TimeRange range)
{
    assign(m_selectedTimeRange, range, &AppViewModel::selectedTimeRangeChanged);
}

void AppViewModel::setChartWindowEnd(std::optional<QDateTime> end)
{
    assign(m_chartWindowEnd, end, &AppViewModel::chartWindowEndChanged);
}

void AppViewModel::setSettingsTabSelection(SettingsTab tab)
{
    assign(m_settingsTabSelection, tab, &AppViewModel::settingsTabSelectionChanged);
}

void AppViewModel::setDisabledDiskCharts(const QHash<QUuid, QSet<QString>>& charts)
{
    assign(m_disabledDiskCharts, charts, &AppViewModel::disabledDiskChartsChanged);
}

void AppViewModel::setFixtureDeploymentCount(qint64 count)
{
    assign(m_fixtureDeploymentCount, count, &AppViewModel::fixtureDeploymentCountChanged);
}

// --- Derived values ----------------------------------------------------------

int AppViewModel::unreadAlertCount() const
{
    return int(std::count_if(m_alerts.begin(), m_alerts.end(), [](const MonitorAlert& a) { return !a.isRead; }));
}

// Returns a copy, and nothing when no server is selected or the selected id is no longer in the
// list.
std::optional<Server> AppViewModel::selectedServer() const
{
    if (!m_selectedServerId)
        return std::nullopt;
    const Server* server = findServer(*m_selectedServerId);
    return server ? std::optional<Server>(*server) : std::nullopt;
}

// The result points into m_servers and is valid only until that list changes, so do not keep it
// across a co_await.
const Server* AppViewModel::findServer(const QUuid& id) const
{
    for (const Server& server : m_servers)
        if (server.id == id)
            return &server;
    return nullptr;
}

int AppViewModel::indexOfServer(const QUuid& id) const
{
    for (int i = 0; i < m_servers.size(); ++i)
        if (m_servers[i].id == id)
            return i;
    return -1;
}

// --- Start-up ----------------------------------------------------------------

void AppViewModel::loadData()
{
    // Each file loads on its own: one unreadable file costs nothing of the others.
    const PersistenceService::LoadedConfiguration loaded = m_persistence->load();
    // Whatever could not be loaded is replaced by an empty list or by the default settings.
    assign(m_servers, loaded.servers.value_or(QList<Server>()), &AppViewModel::serversChanged);
    assign(m_serverGroups, loaded.groups.value_or(QList<ServerGroup>()), &AppViewModel::serverGroupsChanged);
    assign(m_settings, loaded.settings.value_or(AppSettings::defaults()), &AppViewModel::settingsChanged);
    m_alerts = loaded.alerts.value_or(QList<MonitorAlert>());
    Q_EMIT alertsChanged();

    // The ids are copied because the task runs later, when the list of servers may have changed.
    QList<QUuid> ids;
    for (const Server& server : std::as_const(m_servers))
        ids.append(server.id);
    startLater([ids](AppViewModel& model, CancelToken) { return model.preloadLatestStats(ids); });
    startLater([](AppViewModel& model, CancelToken) { return model.applyStoredHistoryPolicy(); });
}

// Runs a member coroutine as a task, unless the model is gone by the time the task starts. That
// test covers the start only: the body receives a plain reference and must do its own check after
// each wait.
TaskHandle AppViewModel::startLater(std::function<QCoro::Task<>(AppViewModel&, CancelToken)> body)
{
    QPointer<AppViewModel> self(this);
    return TaskHandle::startLater([self, body = std::move(body)](CancelToken token) {
        return self && !self->isGone() ? body(*self, token) : TaskHandle::nothing();
    });
}

// Takes the list by value, so the coroutine keeps its own copy across the waits. Samples are read
// one after the other and signalled singly; a failed read just leaves that server without a stored
// sample.
QCoro::Task<> AppViewModel::preloadLatestStats(QList<QUuid> serverIds)
{
    QPointer<AppViewModel> self(this);
    for (const QUuid& id : serverIds) {
        std::optional<ServerStats> sample;
        try {
            sample = co_await m_store->latestSnapshot(id);
        } catch (const std::exception&) {
        }
        // Tested before anything else, since both the insert below and the next round's m_store
        // belong to the model.
        if (!self || isGone())
            co_return;
        if (sample) {
            m_latestStats.insert(id, *sample);
            Q_EMIT latestStatsChanged();
        }
    }
}

QCoro::Task<> AppViewModel::applyStoredHistoryPolicy()
{
    QPointer<AppViewModel> self(this);
    // A local copy of the pointer, so that the store calls after each wait need no access to the
    // model.
    StatsStore* store = m_store;
    try {
        co_await store->setHistoryPolicy(m_settings.historySetting.policy);
    } catch (const std::exception& error) {
        // A policy that could not be set is only reported; the upkeep steps still run.
        printLine(QStringLiteral("History policy: ") + describe(error));
    }
    // Each step reports its own failures; the model may be gone between them.
    if (!self || isGone())
        co_return;
    co_await store->runRetentionStep(QStringLiteral("history retention"));
    if (!self || isGone())
        co_return;
    co_await store->runHistoricalRepairStep(QStringLiteral("repair historical storage"));
    if (!self || isGone())
        co_return;
    co_await store->runVacuumStep(QStringLiteral("vacuum"));
    if (!self || isGone())
        co_return;
    // An earlier loop is cancelled before the new one starts, so that two do not keep running side
    // by side. The loop receives the store and the clock instead of the model, so both must live
    // until it has ended.
    m_historyMaintenanceTask.cancel();
    Clock* clock = m_clock;
    m_historyMaintenanceTask = TaskHandle::startLater(
        [store, clock](CancelToken token) { return runHistoryMaintenanceLoop(store, clock, token); });
    Q_EMIT historyMaintenanceTaskChanged();
    restartDaemonSync();
}

QCoro::Task<> AppViewModel::runHistoryMaintenanceLoop(StatsStore* store, Clock* clock, CancelToken token)
{
    while (!token.isCancelled()) {
        // Sleeps before it works, so the first run comes one full period after the start-up steps.
        // The token is tested again afterwards because it may have been cancelled during the
        // sleep.
        co_await clock->sleep(maintenancePeriodSeconds, token);
        if (token.isCancelled())
            co_return;
        // A superseded loop stops its run after the batch in progress.
        StoreCancelToken runCancel;
        // Passes a cancel of the task on to the token of this one run; each round makes a new
        // pair.
        const CancelToken::Subscription stop = token.onCancel([runCancel]() mutable { runCancel.cancel(); });
        try {
            co_await store->runHistoryMaintenance(clock->wallNow(), 0, true, runCancel);
        } catch (const MaintenanceCancelled&) {
            co_return;
        } catch (const std::exception& error) {
            // An ordinary failure is reported and the loop goes on, so the next period tries
            // again; only a cancel ends it.
            printLine(QStringLiteral("History maintenance: ") + describe(error));
        }
    }
}

void AppViewModel::handleReachability(bool reachable)
{
    if (isGone())
        return;
    // Read before the assignment, because only the step from unreachable to reachable clears the
    // failure counts. A repeated report of the same state leaves them as they are.
    const bool previous = m_isNetworkAvailable;
    assign(m_isNetworkAvailable, reachable, &AppViewModel::isNetworkAvailableChanged);
    if (!previous && reachable) {
        m_failureCounts.clear();
        Q_EMIT failureCountsChanged();
    }
}
