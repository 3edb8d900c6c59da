/*
 * Runs one long coroutine at a time for a server and turns its progress and outcome into state
 * that views read. start marks the session busy and launches run, which awaits the operation;
 * reported lines and the ending both return through the object's event queue, to append and
 * finish. A generation number ties each queued call to the action that sent it. The builder
 * functions at the end wrap the coroutines at the top, which hold each action's steps. Detection
 * has its own flag and may run beside an action.
 */
#include "ui/detail/DaemonActionSession.h"

#include "app/AppViewModel.h"
#include "app/TaskHandle.h"
#include "daemon/DalvernError.h"
#include "ssh/CommandErrorText.h"

#include <QPointer>

#include <stdexcept>

namespace {

QString sessionName(const QUuid& serverId)
{
    return QStringLiteral("DaemonActionSession/") + serverId.toString(QUuid::WithoutBraces);
}

// A failure the view words itself.
class ActionFailure : public std::runtime_error {
public:
    explicit ActionFailure(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Each awaited call is built first: GCC keeps temporaries of an awaited
// expression badly.
QCoro::Task<> setUp(AppViewModel& model, Server server, DalvernService::Log log)
{
    QCoro::Task<> work = model.setUpDaemon(server, 60, 30, 100, log);
    co_await std::move(work);
}

QCoro::Task<> upgrade(AppViewModel& model, Server server, DalvernService::Log log)
{
    QCoro::Task<QStringList> work = model.upgradeDaemon(server, log);
    co_await std::move(work);
}

QCoro::Task<> removeDaemon(AppViewModel& model, Server server, bool keepData, DalvernService::Log log)
{
    // The model may be destroyed during either wait, so it is checked again before each further
    // use. Ending early this way is no failure: nothing is thrown.
    QPointer<AppViewModel> alive(&model);
    QCoro::Task<SudoMode> privilege = model.requestPrivilege(server, DaemonAction::remove);
    const SudoMode mode = co_await std::move(privilege);
    if (!alive)
        co_return;
    QCoro::Task<> uninstall = model.dalvern().uninstallDaemon(server, keepData, mode, log);
    co_await std::move(uninstall);
    if (!alive)
        co_return;
    QCoro::Task<> refresh = model.refreshDaemonStatus(server);
    co_await std::move(refresh);
}

QCoro::Task<> syncHistory(AppViewModel& model, Server server, DalvernService::Log log)
{
    QCoro::Task<DaemonImportOutcome> import = model.importDaemonData(server, true);
    const DaemonImportOutcome outcome = co_await std::move(import);
    using Result = DaemonImportOutcome::Result;
    if (outcome.result == Result::skipped || outcome.result == Result::failed)
        throw ActionFailure(outcome.failure.value_or(QStringLiteral("The history import did not run.")));
    // The summary goes out before the retained failure is thrown, so the log holds the counts as
    // well as the error.
    if (log)
        log(outcome.summary());
    if (outcome.retainedFailure)
        throw ActionFailure(*outcome.retainedFailure);
}

} // namespace

QString daemonActionErrorText(const std::exception& error)
{
    if (const auto* dalvern = dynamic_cast<const DalvernError*>(&error))
        return dalvern->errorDescription();
    return commandErrorDescription(error);
}

DaemonActionSession::DaemonActionSession(AppViewModel& model, const QUuid& serverId)
    : QObject(&model)
    , m_model(model)
    , m_serverId(serverId)
{
    // This name is the key by which of() finds the session again; without it each call would make
    // another one.
    setObjectName(sessionName(serverId));
}

DaemonActionSession& DaemonActionSession::of(AppViewModel& model, const QUuid& serverId)
{
    if (auto* session = model.findChild<DaemonActionSession*>(sessionName(serverId), Qt::FindDirectChildrenOnly))
        return *session;
    return *new DaemonActionSession(model, serverId);
}

bool DaemonActionSession::start(Operation operation)
{
    if (m_busy)
        return false;
    // A late line of action 1 carries 1; once action 2 has raised the counter to 2, append drops
    // it.
    const quint64 generation = ++m_generation;
    ++m_actions;
    m_busy = true;
    m_error.reset();
    m_log.clear();
    m_showsLog = true;
    // Emitted with the state already busy, so a slot that calls start again is refused.
    Q_EMIT changed();
    // run takes its arguments by value, so its coroutine frame keeps the operation and the sink
    // after this lambda is gone.
    TaskHandle::start([this, operation = std::move(operation), generation, log = sinkFor(generation)](CancelToken) {
        return run(operation, log, generation);
    });
    return true;
}

DalvernService::Log DaemonActionSession::sinkFor(quint64 generation)
{
    QPointer<DaemonActionSession> target(this);
    // Lines may come from a worker thread; they are queued to this object.
    return [target, generation](const QString& line) {
        QMetaObject::invokeMethod(
            target, [target, generation, line] {
                if (target)
                    target->append(generation, line);
            },
            Qt::QueuedConnection);
    };
}

void DaemonActionSession::postFinish(quint64 generation, const std::optional<QString>& failure)
{
    // A direct call to finish would overtake lines still waiting in the event queue, and the error
    // would land above them.
    QPointer<DaemonActionSession> self(this);
    QMetaObject::invokeMethod(
        this, [self, generation, failure] {
            if (self)
                self->finish(generation, failure);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> DaemonActionSession::run(Operation operation, DalvernService::Log log, quint64 generation)
{
    // The session can be deleted with its model while the operation is awaited; after that no
    // member may be touched.
    QPointer<DaemonActionSession> self(this);
    std::optional<QString> failure;
    try {
        QCoro::Task<> work = operation(m_model, log);
        co_await std::move(work);
    } catch (const std::exception& error) {
        failure = daemonActionErrorText(error);
    }
    if (!self)
        co_return;
    postFinish(generation, failure); // behind the lines the action reported
}

void DaemonActionSession::append(quint64 generation, const QString& line)
{
    if (generation != m_generation)
        return;
    m_log += line + QLatin1Char('\n');
    Q_EMIT changed();
}

void DaemonActionSession::finish(quint64 generation, const std::optional<QString>& failure)
{
    if (generation != m_generation)
        return;
    // The error, its log line and the idle state are all set before the one signal, so a view
    // never sees an idle session that still lacks its error.
    if (failure) {
        m_error = *failure;
        m_log += QStringLiteral("\nERROR: ") + *failure + QLatin1Char('\n');
    }
    m_busy = false;
    Q_EMIT changed();
}

bool DaemonActionSession::detect(const Server& server)
{
    if (m_detecting)
        return false;
    TaskHandle::start([this, server](CancelToken) { return detectNow(server); });
    return true;
}

QCoro::Task<> DaemonActionSession::detectNow(Server server)
{
    // Checked here as well as in detect, because callers may await this coroutine directly.
    if (m_detecting)
        co_return;
    m_detecting = true;
    Q_EMIT changed();
    QPointer<DaemonActionSession> self(this);
    QCoro::Task<> refresh = m_model.refreshDaemonStatus(server);
    co_await std::move(refresh);
    if (!self)
        co_return;
    m_detecting = false;
    Q_EMIT changed();
}

DaemonActionSession::Operation setUpDaemonOperation(const Server& server)
{
    // The lambda is not a coroutine itself: it copies the server into setUp's frame, so the
    // operation may be destroyed while its task still runs. The other builders work the same way.
    return [server](AppViewModel& model, DalvernService::Log log) { return setUp(model, server, std::move(log)); };
}

DaemonActionSession::Operation upgradeDaemonOperation(const Server& server)
{
    return [server](AppViewModel& model, DalvernService::Log log) { return upgrade(model, server, std::move(log)); };
}

DaemonActionSession::Operation removeDaemonOperation(const Server& server, bool keepData)
{
    return [server, keepData](AppViewModel& model, DalvernService::Log log) {
        return removeDaemon(model, server, keepData, std::move(log));
    };
}

DaemonActionSession::Operation syncDaemonHistoryOperation(const Server& server)
{
    return [server](AppViewModel& model, DalvernService::Log log) {
        return syncHistory(model, server, std::move(log));
    };
}
