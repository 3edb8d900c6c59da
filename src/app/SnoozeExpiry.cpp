// Ended snoozes leave the model by themselves: a task sleeps on the model's
// clock until the earliest snooze end and drops what has ended, so views can
// ask whether a server is snoozed without changing anything while they draw.

#include "app/AppViewModel.h"

#include <algorithm>

bool AppViewModel::isSnoozedNow(const QUuid& serverId) const
{
    const auto it = m_snoozedUntil.constFind(serverId);
    return it != m_snoozedUntil.constEnd() && m_clock->wallNow() < *it;
}

void AppViewModel::scheduleSnoozeExpiry()
{
    m_snoozeExpiryTask.cancel();
    m_snoozeExpiryTask = TaskHandle();
    if (m_snoozedUntil.isEmpty() || isGone())
        return;
    m_snoozeExpiryTask = TaskHandle::start([this](CancelToken token) { return runSnoozeExpiry(token); });
}

QCoro::Task<> AppViewModel::runSnoozeExpiry(CancelToken token)
{
    QPointer<AppViewModel> self(this);
    Clock* clock = m_clock;
    while (!token.isCancelled() && !m_snoozedUntil.isEmpty()) {
        const QDateTime next = *std::min_element(m_snoozedUntil.constBegin(), m_snoozedUntil.constEnd());
        const double seconds = std::max(0.0, double(clock->wallNow().msecsTo(next)) / 1000.0);
        co_await clock->sleep(seconds, token);
        if (!self || isGone() || token.isCancelled())
            co_return;
        const QDateTime now = clock->wallNow();
        const qsizetype dropped = m_snoozedUntil.removeIf([&](const auto& entry) { return now >= entry.value(); });
        if (dropped > 0)
            Q_EMIT snoozedUntilChanged();
    }
}
