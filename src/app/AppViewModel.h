#pragma once

// The one application model: every piece of state that the windows show, the
// services that do the work, and the operations the views call. It lives on
// the GUI thread; its asynchronous operations suspend there while they wait
// (polls, store calls, sleeps) and read again what they need afterwards.
//
// Each field has its own change signal. Assigning a whole value notifies only
// when it differs, except for latestStats, statsHistory, alerts,
// sudoPasswordRequest, sudoContinuation and daemonBulkUpgrade, which notify on
// every assignment; changes in place (one entry, one member, one element)
// always notify.

#include "alerts/AlertStateTracker.h"
#include "model/DeploymentEvent.h"
#include "model/MonitorAlert.h"
#include "app/CancelToken.h"
#include "app/Clock.h"
#include "app/DaemonImportOutcome.h"
#include "app/DaemonUpgradeCounts.h"
#include "app/SettingsTab.h"
#include "app/SudoPromptPresenter.h"
#include "app/TaskHandle.h"
#include "app/TimeRange.h"
#include "daemon/DalvernService.h"
#include "daemon/DalvernTypes.h"
#include "daemon/SudoMode.h"
#include "model/AppSettings.h"
#include "model/PersistenceService.h"
#include "model/RetentionPolicy.h"
#include "model/Server.h"
#include "model/ServerGroup.h"
#include "model/ServerStats.h"
#include "model/SnoozeDuration.h"
#include "model/WaitList.h"
#include "ssh/SSHPasswords.h"
#include "ssh/StatsCollector.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class AlertService;
class AlertSoundPlayer;
class DeploymentTracker;
class ReachabilitySource;
class StatsStore;
class QTimer;

// The CSV export found nothing to write.
class ExportError : public std::runtime_error {
public:
    ExportError() : std::runtime_error("No stats history to export") {}
    QString description() const { return QStringLiteral("No stats history to export"); }
};

// The services the model works through. The program's entry builds the real
// set once (SystemServices); tests and tools pass their own. Nothing falls
// back to a process-wide instance: the model refuses a set with a required
// service missing, so it can never touch the real data folder, keychain or
// history store by accident.
struct AppViewModelServices {
    PersistenceService* persistence = nullptr;
    // Required when the model persists data; a model that does not (the
    // UI-test mode) never touches the history store, so it may have none.
    StatsStore* store = nullptr;
    AlertService* alertService = nullptr;
    AlertStateTracker* alertStates = nullptr;
    AlertSoundPlayer* soundPlayer = nullptr;
    DalvernService* dalvern = nullptr;
    StatsCollector::CommandRunner commandRunner;
    Clock* clock = nullptr;
    ReachabilitySource* reachability = nullptr;
    // Saves or deletes a server's keychain item.
    std::function<QCoro::Task<>(SSHPasswords, QUuid)> savePasswords;
    // The chart-history query; empty: the store's aggregatedSnapshots.
    std::function<QFuture<QList<ServerStats>>(QUuid, QDateTime, QDateTime, int)> historyQuery;
};

class AppViewModel : public QObject {
    Q_OBJECT

public:
    using Services = AppViewModelServices;

    // An open daemon upgrade of every server.
    struct BulkUpgrade {
        int done = 0;
        int total = 0;
    };

    static constexpr int maxAlerts = 500;
    static constexpr int historyMaxPoints = 2000;
    // A change of the alert list reaches "alerts.json" this long after it,
    // one write for every change made meanwhile.
    static constexpr int alertsWriteDelayMs = 3000;
    static constexpr double historyEvictionSeconds = 60;
    static constexpr double maintenancePeriodSeconds = 300;

    explicit AppViewModel(bool persistsData, Services services = {}, QObject* parent = nullptr);
    ~AppViewModel() override;

    // --- Fields -----------------------------------------------------------
    const QList<Server>& servers() const { return m_servers; }
    // The server with this id, or null; valid until the server list changes.
    const Server* findServer(const QUuid& id) const;
    const QList<ServerGroup>& serverGroups() const { return m_serverGroups; }
    const QHash<QUuid, ServerStats>& latestStats() const { return m_latestStats; }
    const QHash<QUuid, QList<ServerStats>>& statsHistory() const { return m_statsHistory; }
    // Counts every change of the server's history entry (appended, replaced,
    // trimmed, emptied, dropped), so a view can tell a reload with as many
    // samples as before from no change at all.
    quint64 historyRevision(const QUuid& serverId) const { return m_historyRevisions.value(serverId); }
    const QHash<QUuid, QList<DeploymentEvent>>& deploymentEvents() const { return m_deploymentEvents; }
    const QList<MonitorAlert>& alerts() const { return m_alerts; }
    const AppSettings& settings() const { return m_settings; }
    std::optional<QUuid> selectedServerId() const { return m_selectedServerId; }
    std::optional<QUuid> navigateToServer() const { return m_navigateToServer; }
    bool isMonitoring() const { return m_isMonitoring; }
    const QHash<QUuid, QString>& connectionErrors() const { return m_connectionErrors; }
    bool isNetworkAvailable() const { return m_isNetworkAvailable; }
    bool isAlertSounding() const { return m_isAlertSounding; }
    const QSet<QUuid>& alertingServerIds() const { return m_alertingServerIds; }
    const QHash<QUuid, DalvernStatus>& daemonStatus() const { return m_daemonStatus; }
    const QHash<QUuid, PendingDaemonInstall>& pendingDaemonInstalls() const { return m_pendingDaemonInstalls; }
    const std::optional<SudoPasswordRequest>& sudoPasswordRequest() const { return m_sudoPasswordRequest; }
    std::optional<QUuid> serverRemovalInProgress() const { return m_serverRemovalInProgress; }
    bool hasSudoContinuation() const { return bool(m_sudoContinuation); }
    const QSet<QUuid>& daemonUpgradesInProgress() const { return m_daemonUpgradesInProgress; }
    const std::optional<BulkUpgrade>& daemonBulkUpgrade() const { return m_daemonBulkUpgrade; }
    const QHash<QUuid, QDateTime>& snoozedUntil() const { return m_snoozedUntil; }
    const QHash<QUuid, QSet<QString>>& disabledDiskCharts() const { return m_disabledDiskCharts; }
    const QSet<QUuid>& loadingHistory() const { return m_loadingHistory; }
    const QSet<QUuid>& daemonImportInFlight() const { return m_daemonImportInFlight; }
    TimeRange selectedTimeRange() const { return m_selectedTimeRange; }
    std::optional<QDateTime> chartWindowEnd() const { return m_chartWindowEnd; }
    SettingsTab settingsTabSelection() const { return m_settingsTabSelection; }
    StatsCollector& collector() { return m_collector; }
    AlertService& alertService() { return *m_alertService; }
    DeploymentTracker& deploymentTracker() { return *m_deploymentTracker; }
    bool persistsData() const { return m_persistsData; }
    PersistenceService& persistence() { return *m_persistence; }
    DalvernService& dalvern() { return *m_dalvern; }
    const QHash<QUuid, TaskHandle>& monitoringTasks() const { return m_monitoringTasks; }
    const TaskHandle& historyMaintenanceTask() const { return m_historyMaintenanceTask; }
    const TaskHandle& historyPolicyTask() const { return m_historyPolicyTask; }
    const TaskHandle& daemonSyncTask() const { return m_daemonSyncTask; }
    const QHash<QUuid, qint64>& failureCounts() const { return m_failureCounts; }
    const QHash<QUuid, TaskHandle>& historyEvictionTimers() const { return m_historyEvictionTimers; }
    qint64 fixtureDeploymentCount() const { return m_fixtureDeploymentCount; }

    // Fields the views set.
    void setSettings(const AppSettings& settings);
    void setSelectedServerId(std::optional<QUuid> id);
    void setNavigateToServer(std::optional<QUuid> id);
    void setSelectedTimeRange(TimeRange range);
    void setChartWindowEnd(std::optional<QDateTime> end);
    void setSettingsTabSelection(SettingsTab tab);
    void setDisabledDiskCharts(const QHash<QUuid, QSet<QString>>& charts);
    void setFixtureDeploymentCount(qint64 count);

    // --- Derived values ---------------------------------------------------
    int unreadAlertCount() const;
    std::optional<Server> selectedServer() const;
    bool isChartWindowLive() const { return !m_chartWindowEnd; }
    // The clock the model runs on; views read the present time from it.
    Clock& clock() const { return *m_clock; }
    // The alert states of every server, which the views show.
    AlertStateTracker& alertStates() const { return *m_alertStates; }

    // --- Monitoring -------------------------------------------------------
    void startMonitoring();
    void stopMonitoring();
    // Called by the program just before it quits: monitoring stops, and what
    // runs still in flight bring back (runs ended by the quit) is dropped, so
    // no failure or alert is recorded on the way out.
    void prepareToQuit();
    // True once prepareToQuit() ran: the program is on its way out.
    bool isQuitting() const { return m_quitting; }
    void startServerMonitoring(const Server& server, double initialDelay);
    void stopServerMonitoring(const QUuid& serverId);

    // One complete poll; never fails (the outcome shows in the fields). A
    // server is polled once at a time: a poll asked for while another of the
    // same server is under way starts after it has ended.
    QCoro::Task<> pollServer(Server server);
    QCoro::Task<> pollAllServers();

    // --- Alerts, snooze and the alert sound -------------------------------
    bool isSnoozed(const QUuid& serverId);
    // The same answer without dropping an ended snooze: for views, which must
    // not change the model while they draw. Ended snoozes are dropped by the
    // model's own expiry timer.
    bool isSnoozedNow(const QUuid& serverId) const;
    void snooze(const QUuid& serverId, SnoozeDuration duration);
    void unsnooze(const QUuid& serverId);
    std::optional<QString> snoozeRemainingText(const QUuid& serverId) const;
    void markAlertRead(const QUuid& alertId);
    void markAllAlertsRead();
    void openAlert(const MonitorAlert& alert);
    void clearAlerts();
    void stopAlertSound();
    // Whether a change of the alert list waits to be written.
    bool hasPendingAlertsWrite() const;
    // Forgets the server's alert states and takes it off the alerting list;
    // the sound is left as it is.
    void resetAlertState(const QUuid& serverId);

    // --- Servers and groups -----------------------------------------------
    // Adds or replaces the server and saves its passwords; throws
    // PersistenceError or the keychain's error and then changes nothing.
    // Throws std::invalid_argument for a poll interval below one second or a
    // threshold (custom commands' included) that is not a finite number.
    // Ends the master connections that an edited endpoint no longer uses.
    QCoro::Task<> saveServer(Server server, SSHPasswords passwords);
    // Replaces a known server; like its poll interval, each threshold that is
    // not a finite number keeps the stored value. Ends, in the background, the
    // master connections that an edited endpoint no longer uses.
    void updateServer(const Server& server);
    void setDiskMountMonitored(const QUuid& serverId, const QString& mountPoint);
    void applyGlobalPollingInterval();
    void addGroup(const ServerGroup& group);
    void renameGroup(const QUuid& groupId, const QString& name);
    void deleteGroup(const QUuid& groupId);
    void setServerGroup(const QUuid& serverId, std::optional<QUuid> groupId);
    void moveServerBefore(const QUuid& movedId, const Server& target);
    void moveServerToGroup(const QUuid& serverId, std::optional<QUuid> groupId);
    std::optional<ServerGroup> groupForServer(const Server& server) const;

    // --- Chart history and time window ------------------------------------
    struct TimeWindow {
        QDateTime start;
        QDateTime end;
    };
    TimeWindow chartTimeWindow() const;
    void panChartWindow(double seconds);
    void jumpChartWindowBack();
    void jumpChartWindowForward();
    void openServerHistory(const Server& server);
    QCoro::Task<> loadHistory(QUuid serverId);
    QCoro::Task<> loadDeploymentEvents(Server server);
    void scheduleHistoryEviction(const Server& server);

    // --- Export and deployment markers ------------------------------------
    // Writes the last 30 days as CSV into the private temporary folder and
    // returns the file's path. Throws ExportError, the store's error or
    // PersistenceError.
    QCoro::Task<QString> exportCSV(Server server);
    static QString csvHeader();
    static QString csvLine(const ServerStats& sample);
    static QString csvFileName(const QString& serverName, qint64 unixTime);
    QCoro::Task<qint64> deploymentMarkerCount();
    // Deletes every stored deployment marker; throws the store's error, so
    // that a failure is never shown as done.
    QCoro::Task<> clearDeploymentMarkers();
    // The stored full-detail samples of a server between two times, oldest
    // first, for the configuration export; none without persistence. The
    // future carries the store's error.
    QFuture<QList<ServerStats>> rawSnapshots(const QUuid& serverId, const QDateTime& from, const QDateTime& to) const;
    // The image repositories of every stored deployment of the server (up to
    // a day ahead of now), distinct and sorted; empty when the query fails.
    // Without persistence, those of the events loaded for the charts.
    QCoro::Task<QStringList> deploymentRepositories(QUuid serverId);

    // --- Collector daemon --------------------------------------------------
    // A sync pass or policy push works on at most this many servers at once.
    static constexpr int maxConcurrentDaemonSyncs = 8;
    static constexpr double daemonSyncFirstDelaySeconds = 5;
    static constexpr double daemonSyncPeriodSeconds = 300;
    // Retained-history pages of 500 records per import pass.
    static constexpr int retainedPagesPerPass = 4;

    // True when the server's daemon is installed at a version other than the
    // one this application installs ("8"): older and newer ones alike.
    bool needsDaemonUpdate(const Server& server) const;
    // Those servers, in list order.
    QList<Server> serversNeedingDaemonUpdate() const;

    // Starts the daemon sync loop (the start-up policy task calls it),
    // cancelling a running one without waiting for it. The first pass comes
    // 5 s later on the model's clock, also when the loop is cancelled
    // meanwhile; each further pass 300 s after the previous one ended, while
    // the loop is not cancelled.
    void restartDaemonSync();
    // One sync pass over every server, enabled or not: "Dalvern sync:
    // skipped (no network)" and nothing else without a network; otherwise
    // detection, the status entry and, for an installed daemon, a normal
    // import pass per server, at most 8 servers at a time, between the lines
    // "Dalvern sync: starting for <n> servers" and "Dalvern sync: complete".
    // A server removed or being removed while detected gets nothing. Never
    // fails. The token reaches the import passes: cancelling it stops their
    // page loops.
    QCoro::Task<> syncAllDaemons(CancelToken token = {});
    QCoro::Task<> syncDaemon(Server server, CancelToken token = {});
    // The server's daemon is installed at a version that reads as a whole
    // number above 7.
    bool daemonSupportsRetentionPolicy(const QUuid& serverId) const;
    // Pushes the policy to each server's daemon, at most 8 at a time; a push
    // not yet started when the token is cancelled is skipped. Failures are
    // dropped; never fails.
    QCoro::Task<> pushRetentionPolicyToDaemons(QList<Server> servers, RetentionPolicy policy, qint64 revision,
        CancelToken token = {});

    // One import pass of the server's daemon into the history store: for a
    // daemon above version 7 the current policy is pushed and up to four
    // retained pages are imported; then the raw samples from the newest
    // stored daemon sample on (all of them for a full pass) come in pages of
    // 2,000 seconds or more (sized to the answers), each stored (duplicates
    // of stored seconds dropped, then written with the resume point in one
    // transaction) before the next is read, until
    // the pages reach the second the pass began (a first import takes the
    // whole history in one pass); then the deployment records from their own
    // cursor on, paged the same way, and the status is refreshed. A normal
    // pass is refused while another pass of the server runs; a full pass is
    // not. Prints the "Dalvern..." lines; never fails: the outcome carries the
    // counts ("Imported k of n samples, j deployment events") and the reason
    // of a refusal or failure; a page the store could not write is a failure
    // with the store's reason. A failure keeps the pages stored before it;
    // the next pass resumes after them. Cancelling the token stops the page
    // loops between pages.
    QCoro::Task<DaemonImportOutcome> importDaemonData(Server server, bool fullResync, CancelToken token = {});
    // Claims the server for a pass: false when it is gone, being removed, or
    // (normal pass) already in flight.
    bool beginDaemonImport(const QUuid& serverId, bool fullResync);
    // Raw pages a pass reads at most, a bound for a daemon whose pages barely
    // move on: far more than a month of 10 s samples with a hundred
    // containers needs. The next pass goes on after them.
    static constexpr int rawPagesPerPass = 4096;
    // Deployment pages a pass reads at most.
    static constexpr int deploymentPagesPerPass = 16;

    // Starts the install of a newly added server's daemon (60 s interval, 30
    // days, 100 MB) and returns at once: pendingDaemonInstalls holds its
    // progress log, then success or the failure text; a cancelled sudo
    // prompt removes the entry. The status is refreshed after a success.
    void installDaemon(const Server& server);
    // Appends the line to the server's install log later on the GUI thread,
    // while that install is still running; otherwise the line is dropped.
    void appendDaemonInstallLog(const QString& line, const Server& server);
    void dismissDaemonInstall(const Server& server);
    // Detects the daemon again; the status is stored while the server
    // exists. Never fails (an unreachable server gives unknown).
    QCoro::Task<> refreshDaemonStatus(Server server);
    // The detail view's set-up: root access (maybe through the sudo prompt),
    // the folder, the uploads and the installer with the given settings
    // (raised to at least 10 s, 1 day, 10 MB), then a status refresh. Throws
    // the first step's error, DalvernError::cancelled included.
    QCoro::Task<> setUpDaemon(Server server, qint64 interval, qint64 maxDays, qint64 maxSizeMB,
        DalvernService::Log log = {});
    // Upgrades one daemon keeping its settings; the id is in
    // daemonUpgradesInProgress meanwhile. Throws the first step's error.
    // Returns the installer's warnings.
    QCoro::Task<QStringList> upgradeDaemon(Server server, DalvernService::Log log = {});
    // Upgrades every server of serversNeedingDaemonUpdate(), taken once, one
    // after another; daemonBulkUpgrade passes (0, n) ... (n, n) meanwhile.
    // Logs "Upgrading <name>..." and "  <name>: OK" or "  <name>: FAILED —
    // <reason>" per server. Never fails.
    QCoro::Task<DaemonUpgradeCounts> upgradeAllDaemons(DalvernService::Log log = {});

    // --- History policy -----------------------------------------------------
    // Accepts a new history setting (an invalid policy is ignored): a new
    // revision (now in ms, at least the previous + 1) is announced to the
    // policy delivery first, then stored with the setting; when the model
    // persists data the settings are saved and the policy task restarts: the
    // store gets the policy and runs its retention, capable daemons get the
    // policy, and open chart histories are emptied and the selected one
    // reloaded.
    void applyHistorySetting(const HistorySetting& setting);

    // --- Server removal -----------------------------------------------------
    // Removes the server for good: with `removeDaemon`, first the daemon and
    // its data on the server (root through the sudo prompt when needed); then
    // its alerts and the server from the files, its stored history, its
    // state in the model and its keychain item. Throws
    // DalvernError::sudoPromptBusy while another removal runs or a sudo
    // prompt is open; a remote step's error with nothing local changed; a
    // file or store error with memory unchanged and both files written back.
    // Whatever is in flight for the server (polls, imports) leaves nothing of
    // it behind.
    QCoro::Task<> removeServer(Server server, bool removeDaemon);

    // --- Daemon privilege and the sudo prompt -----------------------------
    // How root can be had on the server for one daemon operation: root and
    // passwordless sudo come at once; a sudo password is asked for through
    // the one prompt of the application. Throws the probe's SSH error, or
    // DalvernError sudoUnavailable, sudoPromptBusy or cancelled (also when no
    // window can show the prompt, or its last one closes).
    QCoro::Task<SudoMode> requestPrivilege(Server server, DaemonAction action);
    // The sheet's answer: the password, or nothing when it was cancelled or
    // dismissed. Harmless when no prompt is open.
    void answerSudoPasswordRequest(std::optional<QString> answer);
    // A window that can show the sudo password sheet registers while it is
    // open (see SudoPromptPresenter).
    SudoPromptPresenter registerSudoPresenter();
    int sudoPresenterCount() const { return m_sudoPresenters; }

    // Text of the failure after n consecutive failed polls; `failure` is the
    // collection run's error and `hostKeyRejected` whether ssh itself refused
    // the host key (`hostKeyRevoked`: a key known_hosts marks as revoked;
    // `hostKeyUncertified`: a key without the certificate of the authority
    // known_hosts trusts for the host). A failure the user has to act on says
    // what to do instead of counting.
    static QString connectionErrorText(bool networkAvailable, qint64 failures, const QString& failure = QString(),
        bool hostKeyRejected = false, bool hostKeyRevoked = false, bool hostKeyUncertified = false);
    static inline const QString hostKeyChangedText = QStringLiteral("Host key changed — open Edit Server to check it");
    static inline const QString hostKeyRevokedText = QStringLiteral("Host key revoked — open Edit Server to see why");
    static inline const QString hostKeyUncertifiedText = QStringLiteral("Host key not certified — open Edit Server to see why");
    // Time until the next cycle of a loop: back-off after failures, else the
    // interval, shortened while an alert condition is pending.
    static double monitoringDelay(double pollingInterval, qint64 failures, std::optional<qint64> alertCheckDelay);
    static std::optional<QString> remainingText(double seconds);

Q_SIGNALS:
    void serversChanged();
    void serverGroupsChanged();
    void latestStatsChanged();
    void statsHistoryChanged();
    void deploymentEventsChanged();
    void alertsChanged();
    void settingsChanged();
    void selectedServerIdChanged();
    void navigateToServerChanged();
    void isMonitoringChanged();
    void connectionErrorsChanged();
    void isNetworkAvailableChanged();
    void isAlertSoundingChanged();
    void alertingServerIdsChanged();
    void daemonStatusChanged();
    void pendingDaemonInstallsChanged();
    void sudoPasswordRequestChanged();
    void serverRemovalInProgressChanged();
    void sudoContinuationChanged();
    void daemonUpgradesInProgressChanged();
    void daemonBulkUpgradeChanged();
    void snoozedUntilChanged();
    void disabledDiskChartsChanged();
    void loadingHistoryChanged();
    void daemonImportInFlightChanged();
    void selectedTimeRangeChanged();
    void chartWindowEndChanged();
    void settingsTabSelectionChanged();
    void monitoringTasksChanged();
    void historyMaintenanceTaskChanged();
    void historyPolicyTaskChanged();
    void daemonSyncTaskChanged();
    void failureCountsChanged();
    void historyEvictionTimersChanged();
    void fixtureDeploymentCountChanged();

private:
    // Test kits reach state that no operation sets (daemon status, the sudo
    // prompt) through this one class instead of public setters.
    friend class AppViewModelTestAccess;

    // Starts work on the model from the event loop; when the model is gone by
    // then, nothing runs.
    TaskHandle startLater(std::function<QCoro::Task<>(AppViewModel&, CancelToken)> body);
    void loadData();
    QCoro::Task<> preloadLatestStats(QList<QUuid> serverIds);
    QCoro::Task<> applyStoredHistoryPolicy();
    QCoro::Task<> runMonitoringLoop(QUuid serverId, double initialDelay, CancelToken token);
    static QCoro::Task<> runHistoryMaintenanceLoop(StatsStore* store, Clock* clock, CancelToken token);
    void handleReachability(bool reachable);
    void applyAlertStep(const Server& server, const ServerStats& sample);
    void removeFromAlerting(const QUuid& serverId);
    // Appends the events to the server's loaded markers, each once.
    void addDeploymentMarkers(const QUuid& serverId, const QList<DeploymentEvent>& events);
    // The collector's sampling interval on this server, the span of its
    // deployment records (model/DeploymentMatch.h): as its settings last
    // read, else its default; absent without a collector, where the live
    // poll's events are never matched.
    std::optional<qint64> collectorInterval(const Server& server) const;
    QCoro::Task<> collectAndRecord(Server server);
    // Whether the server's endpoint or jump host was edited since the poll
    // took its value; closes the masters the poll's runs left on the old ones.
    QCoro::Task<bool> reconnectedMeanwhile(Server server);
    void bumpHistoryRevision(const QUuid& serverId) { ++m_historyRevisions[serverId]; }
    // Drops each snooze when it ends, with one change signal per drop.
    void scheduleSnoozeExpiry();
    QCoro::Task<> runSnoozeExpiry(CancelToken token);
    int indexOfServer(const QUuid& id) const;
    void saveServersIgnoringErrors();
    // Starts the loop of a server enabled again, stops the loop of one disabled.
    void followEnabledState(const QUuid& serverId, bool wasEnabled);
    // Keeps an open chart history within what its window can show.
    void trimOpenHistory(const QUuid& serverId);
    QCoro::Task<> loadHistoryAndMarkers(Server server);
    QCoro::Task<> evictHistoryLater(QUuid serverId, CancelToken token);
    void saveGroupsIgnoringErrors();
    QCoro::Task<> runDaemonSyncLoop(CancelToken token);
    std::function<QCoro::Task<>(qsizetype)> daemonSyncWork(QList<Server> servers, CancelToken token);
    QCoro::Task<> importRetainedHistory(Server server, CancelToken token, DaemonImportOutcome* outcome);
    // The raw pages of a pass; false when the pass ends here (a failure, no
    // data, or the server or model gone).
    QCoro::Task<bool> importRawPages(Server server, std::optional<QDateTime> since, CancelToken token,
        DaemonImportOutcome* outcome);
    QCoro::Task<> importDaemonDeployments(Server server, bool fullResync, CancelToken token,
        DaemonImportOutcome* outcome);
    void postDaemonImportRelease(const QUuid& serverId);
    QCoro::Task<> runDaemonInstall(Server server);
    DalvernService::Log installLogFor(const Server& server);
    void removeFromIdSet(const QUuid& id, QSet<QUuid>& set, void (AppViewModel::*changed)());
    QCoro::Task<> runHistoryPolicyTask(CancelToken token);
    // The removal's remote part: the daemon and its data off the server.
    QCoro::Task<> removeDaemonForRemoval(Server server);
    // Writes both files from memory; the first failure, if any.
    std::exception_ptr writeBackServerFiles();
    void forgetRemovedServer(const QUuid& serverId);
    void endServerRemoval();
    bool isGone() const { return m_destroying || m_quitting; }
    void scheduleAlertsWrite();
    void writePendingAlerts();
    void writeAlerts();
    // Opens the prompt for a request that waits for `continuation`.
    void presentSudoPrompt(std::function<void(std::optional<QString>)> continuation, const Server& server,
        DaemonAction action);
    friend class SudoPromptPresenter;
    void sudoPresenterLeft();

    template <typename T>
    bool assign(T& field, const T& value, void (AppViewModel::*signal)())
    {
        if (field == value)
            return false;
        field = value;
        Q_EMIT(this->*signal)();
        return true;
    }

    // Fields, in declaration order.
    QList<Server> m_servers;
    QList<ServerGroup> m_serverGroups;
    QHash<QUuid, ServerStats> m_latestStats;
    QHash<QUuid, QList<ServerStats>> m_statsHistory;
    QHash<QUuid, QList<DeploymentEvent>> m_deploymentEvents;
    QList<MonitorAlert> m_alerts;
    AppSettings m_settings = AppSettings::defaults();
    std::optional<QUuid> m_selectedServerId;
    std::optional<QUuid> m_navigateToServer;
    bool m_isMonitoring = false;
    QHash<QUuid, QString> m_connectionErrors;
    bool m_isNetworkAvailable = true;
    bool m_isAlertSounding = false;
    QSet<QUuid> m_alertingServerIds;
    QHash<QUuid, DalvernStatus> m_daemonStatus;
    QHash<QUuid, PendingDaemonInstall> m_pendingDaemonInstalls;
    std::optional<SudoPasswordRequest> m_sudoPasswordRequest;
    std::optional<QUuid> m_serverRemovalInProgress;
    std::function<void(std::optional<QString>)> m_sudoContinuation;
    QSet<QUuid> m_daemonUpgradesInProgress;
    std::optional<BulkUpgrade> m_daemonBulkUpgrade;
    QHash<QUuid, QDateTime> m_snoozedUntil;
    QHash<QUuid, QSet<QString>> m_disabledDiskCharts;
    QSet<QUuid> m_loadingHistory;
    QSet<QUuid> m_daemonImportInFlight;
    TimeRange m_selectedTimeRange = TimeRange::oneHour;
    std::optional<QDateTime> m_chartWindowEnd;
    SettingsTab m_settingsTabSelection = SettingsTab::general;
    StatsCollector m_collector;
    AlertService* m_alertService;
    std::unique_ptr<DeploymentTracker> m_deploymentTracker;
    bool m_persistsData;
    PersistenceService* m_persistence;
    DalvernService* m_dalvern;
    QHash<QUuid, TaskHandle> m_monitoringTasks;
    // Per server with a poll under way: the polls that wait for it to end.
    QHash<QUuid, std::shared_ptr<WaitList>> m_pollsUnderWay;
    TaskHandle m_historyMaintenanceTask;
    TaskHandle m_historyPolicyTask;
    TaskHandle m_daemonSyncTask;
    TaskHandle m_snoozeExpiryTask;
    ReachabilitySource* m_reachability;
    QHash<QUuid, qint64> m_failureCounts;
    QHash<QUuid, TaskHandle> m_historyEvictionTimers;
    // Each daemon's sampling interval as its last import read it: such a
    // server has a collector, and the live poll matches its deployments to
    // the daemon's with it.
    QHash<QUuid, qint64> m_daemonIntervals;
    qint64 m_fixtureDeploymentCount = 0;

    // Services behind the fields.
    StatsStore* m_store;
    AlertStateTracker* m_alertStates;
    AlertSoundPlayer* m_soundPlayer;
    Clock* m_clock;
    std::function<QCoro::Task<>(SSHPasswords, QUuid)> m_savePasswords;
    std::function<QFuture<QList<ServerStats>>(QUuid, QDateTime, QDateTime, int)> m_historyQuery;
    QHash<QUuid, quint64> m_historyLoadGenerations; // newest load per server
    QHash<QUuid, quint64> m_historyRevisions;
    QSet<QUuid> m_removedServerIds;                 // removed during this run
    int m_sudoPresenters = 0;
    bool m_destroying = false;
    bool m_quitting = false;
    QTimer* m_alertsWrite = nullptr; // with persistence only
};
