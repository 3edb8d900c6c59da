// Which servers run an older collector daemon than the one this application
// installs, and upgrading them: one server, or every outdated one in turn. A
// daemon newer than this program's is never offered a downgrade; one whose
// version cannot be read is offered the known one.

#include "app/AppViewModel.h"

#include "daemon/DaemonVersion.h"
#include "ssh/CommandErrorText.h"

namespace {

// A log may be empty, as the one upgradeAllDaemons hands to upgradeDaemon is, so it is tested
// before each call.
void say(const DalvernService::Log& log, const QString& line)
{
    if (log)
        log(line);
}

} // namespace

bool AppViewModel::needsDaemonUpdate(const Server& server) const
{
    const auto it = m_daemonStatus.constFind(server.id);
    // An update is offered only on a detected, installed daemon. A server not yet checked,
    // unreachable or run by another account is left out, whatever version was seen before.
    if (it == m_daemonStatus.constEnd() || it->kind != DalvernStatus::Kind::installed)
        return false;
    const DaemonVersionStanding standing = daemonVersionStanding(it->version, DalvernService::currentVersion);
    return standing == DaemonVersionStanding::older || standing == DaemonVersionStanding::unreadable;
}

QList<Server> AppViewModel::serversNeedingDaemonUpdate() const
{
    QList<Server> outdated;
    // Keeps the order of m_servers, which is also the order in which upgradeAllDaemons works
    // through them.
    for (const Server& server : m_servers)
        if (needsDaemonUpdate(server))
            outdated.append(server);
    return outdated;
}

QCoro::Task<QStringList> AppViewModel::upgradeDaemon(Server server, DalvernService::Log log)
{
    QPointer<AppViewModel> self(this);
    const QUuid id = server.id;
    DalvernService* dalvern = m_dalvern;
    // The id stays in the set from the privilege request until the status refresh is over, so the
    // upgrade does not appear finished while the old version is still stored.
    m_daemonUpgradesInProgress.insert(id);
    Q_EMIT daemonUpgradesInProgressChanged();
    std::exception_ptr failure;
    QStringList warnings;
    try {
        const SudoMode mode = co_await requestPrivilege(server, DaemonAction::update);
        warnings = co_await dalvern->updateDaemon(server, mode, log);
    } catch (...) {
        // Kept rather than passed on at once, because the id must leave the set after a failure as
        // well.
        failure = std::current_exception();
    }
    if (self && !isGone() && !failure)
        co_await refreshDaemonStatus(server);
    // Checked again, since the refresh above waits too and the model may have gone in the
    // meantime.
    if (self && !isGone())
        removeFromIdSet(id, m_daemonUpgradesInProgress, &AppViewModel::daemonUpgradesInProgressChanged);
    // Thrown only after the clean-up, and even if the model is gone, so the caller always learns
    // how the upgrade ended.
    if (failure)
        std::rethrow_exception(failure);
    co_return warnings;
}

QCoro::Task<DaemonUpgradeCounts> AppViewModel::upgradeAllDaemons(DalvernService::Log log)
{
    QPointer<AppViewModel> self(this);
    DaemonUpgradeCounts counts;
    // The list is fixed at the start. Each successful upgrade refreshes a status and would
    // otherwise change the list, and with it the total, during the run.
    const QList<Server> outdated = serversNeedingDaemonUpdate();
    if (outdated.isEmpty())
        co_return counts;
    // The done count starts at 0 and rises after each server, failed ones included: with three
    // outdated servers it goes from 0 to 3.
    m_daemonBulkUpgrade = BulkUpgrade { 0, int(outdated.size()) };
    Q_EMIT daemonBulkUpgradeChanged();
    for (const Server& server : outdated) {
        say(log, QStringLiteral("Upgrading ") + server.name + QStringLiteral("..."));
        std::optional<QString> failure;
        QStringList warnings;
        try {
            // Called with an empty log, so the bulk log gets only the start, result and warning
            // lines written here. The catch clauses let the loop go on to the next server after a
            // failure.
            warnings = co_await upgradeDaemon(server, DalvernService::Log());
        } catch (const std::exception& error) {
            failure = commandErrorDescription(error);
        } catch (...) {
            failure = QStringLiteral("Unknown error");
        }
        // Without the model the run stops early and returns the counts of the servers before this
        // one.
        if (!self || isGone())
            co_return counts;
        if (failure) {
            say(log, QStringLiteral("  ") + server.name + QStringLiteral(": FAILED \u2014 ") + *failure);
            ++counts.failed;
        } else {
            say(log, QStringLiteral("  ") + server.name + QStringLiteral(": OK"));
            for (const QString& warning : std::as_const(warnings))
                say(log, QStringLiteral("  ") + server.name + QStringLiteral(": ") + warning);
            ++counts.succeeded;
            // Warned servers are counted among the succeeded as well. Three servers, one failed
            // and one with a warning, give 2 succeeded, 1 failed and 1 warned.
            if (!warnings.isEmpty())
                ++counts.warned;
        }
        if (m_daemonBulkUpgrade)
            ++m_daemonBulkUpgrade->done;
        Q_EMIT daemonBulkUpgradeChanged();
    }
    // An empty optional means that no bulk upgrade is running.
    m_daemonBulkUpgrade.reset();
    Q_EMIT daemonBulkUpgradeChanged();
    co_return counts;
}
