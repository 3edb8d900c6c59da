// The retained-history step of a daemon import pass: the current policy is
// pushed, then up to four pages of the daemon's retained averages are read
// from the stored cursor on and imported. Its failure is the outcome's
// retainedFailure; the pass goes on without it.

#include "app/AppViewModel.h"
#include "app/PrintLine.h"

#include "model/TerminalText.h"
#include "store/StatsStore.h"

#include <QCoroFuture>
#include <QDateTime>

#include <cstdio>

namespace {

// "2026-03-01, 2026-03-04 (UTC)", the first few of the days.
QString daysText(const QMap<qint64, qint64>& byDay)
{
    // The map iterates in ascending order, so the earliest days are named. Seven days give five
    // dates followed by "and 2 more days (UTC)".
    constexpr int shown = 5;
    QStringList days;
    for (auto it = byDay.cbegin(); it != byDay.cend() && days.size() < shown; ++it)
        days.append(QDateTime::fromSecsSinceEpoch(it.key(), Qt::UTC).date().toString(Qt::ISODate));
    QString text = days.join(QStringLiteral(", "));
    if (byDay.size() > shown)
        text += QStringLiteral(" and %1 more days").arg(byDay.size() - shown);
    return text + QStringLiteral(" (UTC)");
}

} // namespace

// Counts and failures go into the caller's outcome through the pointer, so that object must stay
// alive until this task has ended.
QCoro::Task<> AppViewModel::importRetainedHistory(Server server, CancelToken token, DaemonImportOutcome* outcome)
{
    QPointer<AppViewModel> self(this);
    const QUuid id = server.id;
    DalvernService* dalvern = m_dalvern;
    StatsStore* store = m_store;
    Clock* clock = m_clock;
    // Policy and revision are copied together before the first wait, so the push sends a matching
    // pair even if the setting changes meanwhile.
    const RetentionPolicy policy = m_settings.historySetting.policy;
    const qint64 revision = m_settings.historyPolicyRevision;
    qint64 skipped = 0;
    qint64 dropped = 0;
    QMap<qint64, qint64> droppedByDay;
    qint64 heldBack = 0;
    std::optional<QString> failure;
    try {
        // A push that throws ends the step before any page is read, and its error becomes the
        // retained failure.
        co_await dalvern->pushRetentionPolicy(policy, revision, server);
        for (int page = 0; page < retainedPagesPerPass; ++page) {
            if (!self || isGone() || token.isCancelled())
                throw DalvernError::cancelled();
            // The loop keeps no position of its own: the stored cursor is read again for every
            // page, so each page starts where the store says the last import ended.
            QFuture<std::optional<RetainedSyncCursor>> stored = store->pool().readAsync(
                [id](SqliteConnection& db) { return StatsStore::loadSyncCursor(db, id); });
            const std::optional<RetainedSyncCursor> cursor = co_await stored;
            // Without a stored cursor the request goes out with no generation and both ids at 0.
            std::optional<QString> generation;
            qint64 changeId = 0;
            qint64 seriesId = 0;
            if (cursor) {
                generation = cursor->generation;
                changeId = cursor->revision;
                seriesId = cursor->series;
            }
            const RetainedHistoryPage received = co_await dalvern->fetchRetainedHistoryPage(server, generation,
                changeId, seriesId, DalvernService::retainedPageLimit);
            // Only the model is checked here, not the token: a page that was already fetched is
            // still stored after a cancellation, and the loop stops before the next one.
            if (!self || isGone())
                throw DalvernError::cancelled();
            const QDateTime now = clock->wallNow();
            QFuture<RetainedPageImport> imported = store->importRetainedMetrics(received.page, id, now);
            const RetainedPageImport left = co_await imported;
            skipped += received.skipped;
            dropped += left.dropped;
            // A day can occur in several pages, so its counts are added up: 3 dropped in one page
            // and 2 in the next make 5 for that day.
            for (auto it = left.droppedByDay.cbegin(); it != left.droppedByDay.cend(); ++it)
                droppedByDay[it.key()] += it.value();
            heldBack += left.heldBack;
            // Added page by page, so pages stored before a later failure stay counted. A page of
            // 500 metrics with 20 dropped and 30 held back adds 450.
            outcome->importedRetainedRecords += received.page.metrics.size() - left.dropped - left.heldBack;
            // The cursor stays before held-back records, so another round would only read them
            // again. A page with fewer lines than the limit is the last one there is.
            if (left.heldBack > 0 || received.lines() < DalvernService::retainedPageLimit)
                break;
        }
    } catch (const std::exception& error) {
        failure = errorDebugText(error);
    }
    if (!self || isGone())
        co_return;
    // Written after a failure too, so the outcome tells what the pages before it did. The imported
    // count was already added inside the loop.
    outcome->skippedRetainedRecords = skipped;
    outcome->droppedRetainedRecords = dropped;
    outcome->heldBackRetainedRecords = heldBack;
    if (skipped > 0) {
        printLine(QStringLiteral("Dalvern: retained history sync for ") + server.name
            + QStringLiteral(": skipped %1 invalid records").arg(skipped));
    }
    if (dropped > 0) {
        printLine(QStringLiteral("Dalvern: retained history sync for ") + server.name
            + QStringLiteral(": dropped %1 records of new series of its data of %2, past the most a server starts in "
                             "one day of its data")
                  .arg(dropped)
                  .arg(daysText(droppedByDay)));
    }
    if (heldBack > 0) {
        printLine(QStringLiteral("Dalvern: retained history sync for ") + server.name
            + QStringLiteral(": %1 records of new series wait for tomorrow's passes, past the most new series "
                             "the store takes from a collector's history in one day")
                  .arg(heldBack));
    }
    if (failure) {
        printLine(QStringLiteral("Dalvern: retained history sync for ") + server.name + QStringLiteral(": ") + *failure);
        outcome->retainedFailure = failure;
        co_return;
    }
    // Reached only when no step failed, so the history is loaded again once for all pages and not
    // after each.
    co_await loadHistory(id);
}
