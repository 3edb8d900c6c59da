// Installing a server's collector daemon: the install of a newly added server
// with its published progress log, the detail view's set-up, and the status
// refresh that follows every successful flow.

#include "app/AppViewModel.h"

#include "ssh/CommandErrorText.h"

namespace {

const QString uploadingLine = QStringLiteral("Uploading scripts...");

// The user-facing description of a failed step.
QString failureText(std::exception_ptr failure)
{
    // An exception_ptr cannot be looked into directly, so it is thrown again and sorted by the
    // catch clauses. Whatever is not a std::exception has no text to take and gets the fixed one.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return commandErrorDescription(error);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// True only for a DalvernError of kind cancelled; an exception of another type counts as a real
// failure and is shown to the user by runDaemonInstall.
bool isCancellation(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DalvernError& error) {
        return error.kind() == DalvernError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

void AppViewModel::installDaemon(const Server& server)
{
    // The entry has to be there before the task starts, because appendDaemonInstallLog drops lines
    // that find no installing entry. The insert also replaces what an earlier attempt left, so a
    // retry begins afresh.
    m_pendingDaemonInstalls.insert(server.id, PendingDaemonInstall::installing());
    Q_EMIT pendingDaemonInstallsChanged();
    startLater([server](AppViewModel& model, CancelToken) { return model.runDaemonInstall(server); });
}

DalvernService::Log AppViewModel::installLogFor(const Server& server)
{
    // The service may call it from anywhere; the line reaches the model
    // through a queued call.
    QPointer<AppViewModel> self(this);
    return [self, server](const QString& line) {
        if (self)
            self->appendDaemonInstallLog(line, server);
    };
}

QCoro::Task<> AppViewModel::runDaemonInstall(Server server)
{
    QPointer<AppViewModel> self(this);
    // What the steps need is copied before the first co_await; the model may be destroyed during
    // any wait, and the try block then works on locals alone.
    const QUuid id = server.id;
    DalvernService* dalvern = m_dalvern;
    const DalvernService::Log log = installLogFor(server);
    std::exception_ptr failure;
    QStringList warnings;
    try {
        const SudoMode mode = co_await requestPrivilege(server, DaemonAction::install);
        co_await dalvern->prepareRemoteDirectory(server, mode, log);
        log(uploadingLine);
        co_await dalvern->uploadBundledScripts(server, log);
        // The numbers are the interval, the days and the megabytes, in the order in which
        // setUpDaemon passes its own values.
        warnings = co_await dalvern->runInstaller(60, 30, 100, mode, server, log);
    } catch (...) {
        // The failure is only kept here. Whether the model and the server still exist must be
        // known before it may be published.
        failure = std::current_exception();
    }
    if (!self || isGone())
        co_return;
    // A server removed meanwhile keeps no entry.
    if (!findServer(id)) {
        // The entry may have been dismissed during the install, so the signal goes out only if
        // something was removed.
        if (m_pendingDaemonInstalls.remove(id) > 0)
            Q_EMIT pendingDaemonInstallsChanged();
        co_return;
    }
    if (failure) {
        // A cancelled install leaves no entry behind, while a failed one keeps its reason until it
        // is dismissed or the install is started again.
        if (isCancellation(failure))
            m_pendingDaemonInstalls.remove(id);
        else
            m_pendingDaemonInstalls.insert(id, PendingDaemonInstall::failed(failureText(failure)));
        Q_EMIT pendingDaemonInstallsChanged();
        co_return;
    }
    // The installer's warnings stay with its success: the log is gone then.
    m_pendingDaemonInstalls.insert(id, PendingDaemonInstall::success(warnings.join(QLatin1Char('\n'))));
    Q_EMIT pendingDaemonInstallsChanged();
    co_await refreshDaemonStatus(server);
}

void AppViewModel::appendDaemonInstallLog(const QString& line, const Server& server)
{
    const QUuid id = server.id;
    // With the model as context object, the queued call runs on the model's thread and is
    // discarded if the model is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, id, line] {
            // The entry is looked up on delivery, not when the line is sent. A line that arrives
            // after a dismissal or after the result was set is dropped and cannot end up in a
            // failure or warning text.
            const auto it = m_pendingDaemonInstalls.find(id);
            if (isGone() || it == m_pendingDaemonInstalls.end() || it->kind != PendingDaemonInstall::Kind::installing)
                return;
            it->text += line + QLatin1Char('\n');
            Q_EMIT pendingDaemonInstallsChanged();
        },
        Qt::QueuedConnection);
}

void AppViewModel::dismissDaemonInstall(const Server& server)
{
    m_pendingDaemonInstalls.remove(server.id);
    Q_EMIT pendingDaemonInstallsChanged();
}

QCoro::Task<> AppViewModel::refreshDaemonStatus(Server server)
{
    QPointer<AppViewModel> self(this);
    const DalvernStatus status = co_await m_dalvern->detectStatus(server);
    // The server may have been removed during the detection; storing the status then would bring
    // back an entry for an id that is no longer listed.
    if (!self || isGone() || !findServer(server.id))
        co_return;
    m_daemonStatus.insert(server.id, status);
    Q_EMIT daemonStatusChanged();
}

QCoro::Task<> AppViewModel::setUpDaemon(Server server, qint64 interval, qint64 maxDays, qint64 maxSizeMB,
    DalvernService::Log log)
{
    QPointer<AppViewModel> self(this);
    // The service outlives the model; only the model's own steps are guarded.
    DalvernService* dalvern = m_dalvern;
    // Nothing is caught in this flow: a refused privilege or a failed step reaches the caller as
    // an exception, and the steps after it do not run.
    const SudoMode mode = co_await requestPrivilege(server, DaemonAction::install);
    co_await dalvern->prepareRemoteDirectory(server, mode, log);
    if (log)
        log(uploadingLine);
    co_await dalvern->uploadBundledScripts(server, log);
    co_await dalvern->runInstaller(interval, maxDays, maxSizeMB, mode, server, log);
    if (!self || isGone())
        co_return;
    co_await refreshDaemonStatus(server);
}

// The signal to emit comes as a member pointer, so one helper can serve different id sets. It is
// emitted even if the id was not in the set.
void AppViewModel::removeFromIdSet(const QUuid& id, QSet<QUuid>& set, void (AppViewModel::*changed)())
{
    set.remove(id);
    Q_EMIT(this->*changed)();
}
