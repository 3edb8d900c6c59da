// The user's history setting: a new revision announced to the policy
// delivery before anything else, the setting saved, and the policy task that
// hands the policy to the history store and to every capable daemon and
// reloads every open chart history.

#include "app/AppViewModel.h"
#include "app/PrintLine.h"

#include "model/TerminalText.h"
#include "store/StatsStore.h"
#include "store/StoreError.h"

#include <QCoroFuture>

#include <algorithm>
#include <cstdio>

void AppViewModel::applyHistorySetting(const HistorySetting& setting)
{
    if (!setting.policy.isValid())
        return;
    const qint64 revision = std::max(m_clock->wallNow().toMSecsSinceEpoch(), m_settings.historyPolicyRevision + 1);
    // Pushes still queued with an older revision are dropped from now on.
    m_dalvern->policyDelivery().raiseAuthoritativeRevision(revision);
    // One change: an observer that writes the settings never sees the new
    // revision without its setting.
    m_settings.historyPolicyRevision = revision;
    m_settings.historySetting = HistorySetting::fromPolicy(setting.policy);
    Q_EMIT settingsChanged();
    if (!m_persistsData)
        return;
    try {
        m_persistence->saveSettings(m_settings);
    } catch (const std::exception&) {
        // The setting stays in memory; the next save writes it.
    }
    m_historyPolicyTask.cancel();
    m_historyPolicyTask =
        startLater([](AppViewModel& model, CancelToken token) { return model.runHistoryPolicyTask(token); });
    Q_EMIT historyPolicyTaskChanged();
}

QCoro::Task<> AppViewModel::runHistoryPolicyTask(CancelToken token)
{
    QPointer<AppViewModel> self(this);
    if (token.isCancelled())
        co_return;
    StatsStore* store = m_store;
    std::optional<QString> failure;
    try {
        QFuture<void> applied = store->setHistoryPolicy(m_settings.historySetting.policy);
        co_await applied;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self || isGone())
        co_return;
    if (failure) {
        printLine(QStringLiteral("History retention: ") + *failure);
        co_return;
    }

    // The local retention runs while the daemons get the policy; a newer
    // policy task stops it after the batch in progress.
    const QDateTime now = m_clock->wallNow();
    StoreCancelToken retentionCancel;
    const CancelToken::Subscription stopRetention
        = token.onCancel([retentionCancel]() mutable { retentionCancel.cancel(); });
    QFuture<void> localRetention = store->runHistoryMaintenance(now, 0, true, retentionCancel);
    QList<Server> capable;
    for (const Server& server : std::as_const(m_servers)) {
        if (daemonSupportsRetentionPolicy(server.id))
            capable.append(server);
    }
    const RetentionPolicy policy = m_settings.historySetting.policy;
    const qint64 revision = m_settings.historyPolicyRevision;
    co_await pushRetentionPolicyToDaemons(capable, policy, revision, token);
    try {
        co_await localRetention;
    } catch (const MaintenanceCancelled&) {
        co_return; // superseded: the newer task runs its own
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self || isGone())
        co_return;
    if (failure) {
        printLine(QStringLiteral("History retention: ") + *failure);
        co_return;
    }
    if (token.isCancelled())
        co_return;

    // Each entry stays, so its history stays open, and is loaded again: the
    // charts show what the store still holds.
    const QList<QUuid> open = m_statsHistory.keys();
    for (const QUuid& id : open) {
        if (const auto it = m_statsHistory.find(id); it != m_statsHistory.end()) {
            it->clear();
            bumpHistoryRevision(id);
            Q_EMIT statsHistoryChanged();
        }
    }
    for (const QUuid& id : open) {
        co_await loadHistory(id);
        if (!self || isGone())
            co_return;
    }
}
