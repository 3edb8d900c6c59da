#pragma once

// A real application model for view tests and benchmarks, wired to stand-ins
// at its edges: a manual clock (also the alert service's clock), manual
// reachability, canned collection output per server, recorded
// notifications, a silent alert sound and a data folder of its own. It does
// not persist (no history store); chart history comes from a generated week.
// Built with Persistence::on it does: settings go to "settings.json" in its
// data folder, and a history store lives there too. Its collector daemon
// service works in the program's daemon folder on a server unless the
// options name another (remote tests give a folder of their own).
//
// The model is filled through its own operations: saveServer, addGroup,
// pollServer over canned outputs, snooze, updateServer, markAlertRead. What no
// operation reaches (daemon status, sudo prompt, docker and connectivity
// alerts, a 500-server fleet) goes through AppViewModelTestAccess.
//
//   FixtureModel fixture;
//   const StandardFleet fleet = fixture.populate(); // about a dozen servers
//   MainWindow window(fixture.model(), ...);
//
// Times are fixed: the clock starts at 2027-01-15 08:00 UTC, so screenshots
// and relative times come out the same on every run.

#include "alerts/AlertService.h"
#include "alerts/AlertSoundPlayer.h"
#include "alerts/AlertStateTracker.h"
#include "app/AppViewModel.h"
#include "app/Reachability.h"
#include "daemon/DalvernService.h"
#include "model/PersistenceService.h"
#include "store/StatsStore.h"
#include "support/ManualClock.h"

#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

// Canned collection output per server; a server without output fails its runs.
class CannedFleet {
public:
    QHash<QUuid, QString> outputs;
    QHash<QUuid, int> runs;
    // What a failing run of a server throws, when not the refused connection.
    QHash<QUuid, QString> failures;
    // Servers whose host key ssh refuses (a changed key; a revoked one).
    QSet<QUuid> refusedHostKeys;
    QSet<QUuid> revokedHostKeys;

    StatsCollector::CommandRunner runner();

    // A collection run's output with these figures; custom commands print "42".
    static QString output(double cpu, double memoryPercent, double diskPercent = 25);

private:
    static QCoro::Task<QString> run(CannedFleet* fleet, QString command, Server server);
};

// The servers of the standard fleet, by the state each one shows.
struct StandardFleet {
    ServerGroup production;
    ServerGroup staging;
    ServerGroup empty;             // a group without servers
    Server healthy;                // web-1
    Server warningAlertsOff;       // web-2: CPU over its warning, alerts off
    Server critical;               // db-1: alerting, sound on; CPU, memory, disk and custom alerts
    Server errorWithOlderSample;   // cache-1
    Server neverPolled;            // new-box
    Server disabled;               // old-vm, with an older sample
    Server snoozed;                // batch-1, over its warning
    Server warming;                // queue-1
    Server recovering;             // api-1
    Server outdatedDaemon;         // edge-1, daemon "7"
    Server orphan;                 // orphan-1, its group does not exist
    Server unreachable;            // vpn-gw, no sample and a connection error

    QList<Server> all() const;
};

class FixtureModel {
public:
    enum class Persistence { off, on };
    struct Options {
        // Passwords go to the keychain (the test session's) instead of nowhere.
        bool usesKeychain = false;
        Persistence persistence = Persistence::off;
        // The daemon's folder on a server, with its database "stats.db"
        // there; empty: the program's own.
        QString daemonFolder {};
    };

    explicit FixtureModel(Persistence persistence = Persistence::off);
    explicit FixtureModel(Options options);
    ~FixtureModel();

    AppViewModel& model() { return *m_model; }
    ManualClock& clock() { return m_clock; }
    ManualReachability& reachability() { return m_reachability; }
    CannedFleet& fleet() { return m_fleet; }
    AlertStateTracker& alertStates() { return m_alertStates; }
    const QList<NotificationRequest>& notifications() const { return m_notifications; }
    QString dataFolder() const { return m_dir.path(); }
    // The history store; none without persistence.
    StatsStore* store() const { return m_store.get(); }

    // --- Operations, as a user or the monitoring loop would run them -----
    Server makeServer(const QString& name, std::optional<QUuid> groupId = std::nullopt) const;
    Server addServer(Server server);
    ServerGroup addGroup(const QString& name, qint64 sortOrder);
    // One poll with this output (none: the run fails).
    void poll(const Server& server, std::optional<QString> output);
    // One poll whose run fails with this error.
    void pollFailing(const Server& server, const QString& error);
    // One poll whose run ssh ends, refusing the server's changed (or revoked) host key.
    void pollRefusingHostKey(const Server& server, bool revoked = false);

    // About a dozen servers in the states the views must show, alerts of every
    // category (some read), and the clock five minutes after the last poll.
    StandardFleet populate();

    // `count` servers in `groups` groups and ungrouped, each polled once;
    // every third one alerting (so alerts fill up to the model's cap of 500).
    void generate(int count, int groups = 4);

    // Answers the chart history query instead of the generated week (a test
    // that holds queries open); none: the week again.
    using HistoryQuery = std::function<QFuture<QList<ServerStats>>(QUuid, QDateTime, QDateTime, int)>;
    void setHistoryQuery(HistoryQuery query) { m_historyQuery = std::move(query); }

    // The generated week is the history of polled servers only, and of a
    // server given it here before its first poll.
    void giveHistory(const QUuid& serverId) { m_historyWithoutPolls.insert(serverId); }

    // Five-minute samples of the last seven days with a six-hour gap ending
    // one day ago: what the chart history query answers.
    static QList<ServerStats> weekOfHistory(const QUuid& serverId, const QDateTime& now);

private:
    QTemporaryDir m_dir;
    PersistenceService m_persistence { m_dir.path() };
    std::unique_ptr<StatsStore> m_store;
    ManualClock m_clock;
    ManualReachability m_reachability;
    QList<NotificationRequest> m_notifications;
    AlertService m_alertService;
    AlertStateTracker m_alertStates;
    AlertSoundPlayer m_sound;
    DalvernService m_dalvern;
    CannedFleet m_fleet;
    HistoryQuery m_historyQuery;
    QSet<QUuid> m_historyWithoutPolls;
    std::unique_ptr<AppViewModel> m_model;
};
