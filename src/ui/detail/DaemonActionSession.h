#pragma once

// The collector daemon actions of one server, as the detail view starts them:
// set-up, upgrade, removal and the full history re-import, and the daemon
// detection behind "Check Again". One session per server and application
// model (a child of the model), so an action, its busy state, its error and
// its activity log outlive the detail view that started it: closing the view
// mid-action is safe, and opening it again shows the action still running.
//
// One action per server at a time: a second start while one runs is refused.
// Starting empties the log and clears the error. Progress lines may come from
// any thread; each is appended later on the GUI thread, and only while the
// action that reported it is still the newest one, so an older action's lines
// never reach a newer log. The end of an action is queued behind its lines:
// on failure "\nERROR: <reason>\n" follows every line the action reported.
//
//   DaemonActionSession& session = DaemonActionSession::of(model, server.id);
//   session.start(setUpDaemonOperation(server));
//   connect(&session, &DaemonActionSession::changed, view, &View::refresh);

#include "daemon/DalvernService.h"
#include "model/Server.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class AppViewModel;

class DaemonActionSession : public QObject {
    Q_OBJECT

public:
    // What an action does; it throws its failure.
    using Operation = std::function<QCoro::Task<>(AppViewModel& model, DalvernService::Log log)>;

    static DaemonActionSession& of(AppViewModel& model, const QUuid& serverId);

    bool isBusy() const { return m_busy; }
    bool isDetecting() const { return m_detecting; }
    const std::optional<QString>& error() const { return m_error; }
    const QString& log() const { return m_log; }
    // Set when the first action starts; the log shows from then on while it
    // has text.
    bool showsLog() const { return m_showsLog; }
    int actionCount() const { return m_actions; }

    // Starts the action now; false (and nothing changes) while one runs.
    bool start(Operation operation);
    // Detects the daemon again unless a detection runs already.
    bool detect(const Server& server);
    // The same, awaited; returns at once while another detection runs.
    QCoro::Task<> detectNow(Server server);

Q_SIGNALS:
    void changed();

private:
    DaemonActionSession(AppViewModel& model, const QUuid& serverId);
    DalvernService::Log sinkFor(quint64 generation);
    void postFinish(quint64 generation, const std::optional<QString>& failure);
    QCoro::Task<> run(Operation operation, DalvernService::Log log, quint64 generation);
    void append(quint64 generation, const QString& line);
    void finish(quint64 generation, const std::optional<QString>& failure);

    AppViewModel& m_model;
    QUuid m_serverId;
    bool m_busy = false;
    bool m_detecting = false;
    std::optional<QString> m_error;
    QString m_log;
    bool m_showsLog = false;
    quint64 m_generation = 0;
    int m_actions = 0;
};

// The user-facing text of an action's failure.
QString daemonActionErrorText(const std::exception& error);

// The actions of the detail view, for DaemonActionSession::start.
DaemonActionSession::Operation setUpDaemonOperation(const Server& server);
DaemonActionSession::Operation upgradeDaemonOperation(const Server& server);
DaemonActionSession::Operation removeDaemonOperation(const Server& server, bool keepData);
// A full re-import; logs "Imported k of n samples, j deployment events" (or
// "Imported k of n samples; deployment events failed: reason") and fails with
// the reason when the pass was refused or a raw page could not be read.
DaemonActionSession::Operation syncDaemonHistoryOperation(const Server& server);
