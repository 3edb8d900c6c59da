// The daemon sync: a loop on the model's clock that detects every server's
// collector daemon and imports what the installed ones recorded, and the push
// of a new retention policy to every daemon that accepts one. Both reach at
// most a few servers at a time.

#include "app/AppViewModel.h"
#include "app/PrintLine.h"

#include "app/BoundedTasks.h"
#include "model/TerminalText.h"
#include "model/WholeNumber.h"

#include <cstdio>

namespace {

QCoro::Task<> pushQuietly(DalvernService* dalvern, Server server, RetentionPolicy policy, qint64 revision,
    CancelToken token)
{
    // Looked at when the server's turn comes, so a cancellation spares the servers that have not
    // been reached yet.
    if (token.isCancelled())
        co_return;
    try {
        co_await dalvern->pushRetentionPolicy(policy, revision, server);
    } catch (const std::exception&) {
        // The next import pass pushes the policy again.
    }
}

std::function<QCoro::Task<>(qsizetype)> pushWork(DalvernService* dalvern, QList<Server> servers,
    RetentionPolicy policy, qint64 revision, CancelToken token)
{
    // The closure owns the list, and pushQuietly takes its server by value, so a running push does
    // not refer to the list.
    return [dalvern, servers = std::move(servers), policy, revision, token](qsizetype index) {
        return pushQuietly(dalvern, servers[index], policy, revision, token);
    };
}

} // namespace

void AppViewModel::restartDaemonSync()
{
    // The old loop is cancelled before its handle is overwritten; afterwards there would be no way
    // to reach it from here. It ends at its next look at the token.
    m_daemonSyncTask.cancel();
    m_daemonSyncTask = startLater([](AppViewModel& model, CancelToken token) { return model.runDaemonSyncLoop(token); });
    Q_EMIT daemonSyncTaskChanged();
}

QCoro::Task<> AppViewModel::runDaemonSyncLoop(CancelToken token)
{
    QPointer<AppViewModel> self(this);
    Clock* clock = m_clock;
    // Cancelled during this first wait, the loop still makes its first pass.
    co_await clock->sleep(daemonSyncFirstDelaySeconds, token);
    if (!self || isGone())
        co_return;
    co_await syncAllDaemons(token);
    for (;;) {
        // The token is checked on both sides of the sleep, because a cancellation can come during
        // a pass or during the wait. The period starts when a pass has ended, so passes of one
        // loop do not overlap.
        if (!self || isGone() || token.isCancelled())
            co_return;
        co_await clock->sleep(daemonSyncPeriodSeconds, token);
        if (!self || isGone() || token.isCancelled())
            co_return;
        co_await syncAllDaemons(token);
    }
}

std::function<QCoro::Task<>(qsizetype)> AppViewModel::daemonSyncWork(QList<Server> servers, CancelToken token)
{
    QPointer<AppViewModel> self(this);
    return [self, servers = std::move(servers), token](qsizetype index) {
        // The model can go away between two servers; the indexes left then get an empty task in
        // place of a call on it.
        return self && !self->isGone() ? self->syncDaemon(servers[index], token) : TaskHandle::nothing();
    };
}

QCoro::Task<> AppViewModel::syncAllDaemons(CancelToken token)
{
    // A copy, because m_servers may change while the pass waits. The indexes stay valid, and
    // syncDaemon itself turns away a server removed since.
    const QList<Server> servers = m_servers;
    if (!m_isNetworkAvailable) {
        printLine(QStringLiteral("Dalvern sync: skipped (no network)"));
        co_return;
    }
    printLine(QStringLiteral("Dalvern sync: starting for %1 servers").arg(servers.size()));
    const qsizetype count = servers.size();
    std::function<QCoro::Task<>(qsizetype)> work = daemonSyncWork(servers, token);
    co_await runBounded(count, maxConcurrentDaemonSyncs, std::move(work));
    // No member is used after the wait, so this needs no check that the model still exists.
    printLine(QStringLiteral("Dalvern sync: complete"));
}

QCoro::Task<> AppViewModel::syncDaemon(Server server, CancelToken token)
{
    QPointer<AppViewModel> self(this);
    const DalvernStatus status = co_await m_dalvern->detectStatus(server);
    if (!self || isGone())
        co_return;
    // Detection takes time, and a server removed or being removed by now must neither get a status
    // entry nor start an import.
    if (!findServer(server.id) || m_serverRemovalInProgress == server.id)
        co_return;
    // Stored for every kind of status, before the switch, so that needsDaemonUpdate and
    // daemonSupportsRetentionPolicy also learn that a daemon is gone or unreachable.
    m_daemonStatus.insert(server.id, status);
    Q_EMIT daemonStatusChanged();
    switch (status.kind) {
    case DalvernStatus::Kind::notInstalled:
        printLine(QStringLiteral("Dalvern: ") + server.name + QStringLiteral(" \u2014 not installed"));
        co_return;
    case DalvernStatus::Kind::unknown:
        printLine(QStringLiteral("Dalvern: ") + server.name + QStringLiteral(" \u2014 unknown/unreachable"));
        co_return;
    case DalvernStatus::Kind::otherAccount:
        printLine(QStringLiteral("Dalvern: ") + server.name + QStringLiteral(" \u2014 installed by another account (")
            + status.owner + QLatin1Char(')'));
        co_return;
    case DalvernStatus::Kind::installed:
        // Awaited here, so the import keeps this server's place among the concurrent syncs until
        // it is over.
        co_await importDaemonData(server, false, token);
        co_return;
    }
}

bool AppViewModel::daemonSupportsRetentionPolicy(const QUuid& serverId) const
{
    const auto it = m_daemonStatus.constFind(serverId);
    // A server with no known status, or whose daemon is not installed, is treated as version 0 and
    // so gets no policy. Version 8 is the first that does; 7 does not, nor does a version that is
    // not a whole number.
    const QString version = it != m_daemonStatus.constEnd() && it->kind == DalvernStatus::Kind::installed
        ? it->version
        : QStringLiteral("0");
    const std::optional<qint64> number = numbers::wholeNumber(version);
    return number && *number > 7;
}

QCoro::Task<> AppViewModel::pushRetentionPolicyToDaemons(QList<Server> servers, RetentionPolicy policy,
    qint64 revision, CancelToken token)
{
    // The count is taken in a statement of its own before the list is moved into the closure;
    // after the move its size could no longer be relied on.
    const qsizetype count = servers.size();
    std::function<QCoro::Task<>(qsizetype)> work = pushWork(m_dalvern, std::move(servers), policy, revision, token);
    // pushQuietly swallows ordinary errors, so one unreachable daemon does not keep the policy
    // from the others.
    co_await runBounded(count, maxConcurrentDaemonSyncs, std::move(work));
}
