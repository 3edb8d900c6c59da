// The deployment step of a daemon import pass. The daemon's deployment
// records are read with a cursor of their own (the second the next read
// starts at, kept in the store with each page), in pages like the samples,
// so a pass that fails anywhere loses none of them: the next pass reads again
// from the cursor. A failed read is the outcome's deploymentFailure.
//
// A deployment that the live poll stored already is not stored again, nor
// one the live poll stores later (model/DeploymentMatch.h): each record of
// one path stands for at most one of the other, and the records of the
// daemon are never matched with each other, across pages and passes alike. A
// page read again (one that ended inside a second, a full re-import) finds
// its records stored or stood for. The store looks and saves in one
// transaction. Each record stands for a change within the collector's
// sampling interval before it, read from its settings once a pass (its
// default when they cannot be read, as the collector itself does). A record
// that may be a live record's change while the daemon's later records,
// not read yet, may be that change instead waits: the store keeps the page
// up to it and the next page starts there.
//
// The collector keeps one record a second and repository; a page with more
// is refused in those (each counted as dropped), so no flood of them can
// crowd the seconds the honest records are stored at.
//
// A pass stores at most sample_limits::maxDeploymentPassBytes of records, by
// whole seconds, each second already within what a poll keeps. The records
// past it are not dropped: the cursor stops at the first second not stored,
// and the next pass goes on from there. Records matched with stored ones are
// counted too (what the store will write is known only inside its
// transaction), so a page read again moves on a little slower, never faster.

#include "app/AppViewModel.h"
#include "app/PrintLine.h"

#include "model/DeploymentMatch.h"
#include "model/SampleLimits.h"
#include "model/TerminalText.h"
#include "ssh/CommandErrorText.h"
#include "store/StatsStore.h"

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <cstdio>

QCoro::Task<> AppViewModel::importDaemonDeployments(Server server, bool fullResync, CancelToken token,
    DaemonImportOutcome* outcome)
{
    QPointer<AppViewModel> self(this);
    const QUuid id = server.id;
    const QString name = server.name;
    DalvernService* dalvern = m_dalvern;
    StatsStore* store = m_store;
    std::optional<qint64> cursor;
    std::optional<qint64> interval;
    std::optional<QString> failure;
    qint64 fetched = 0;
    qint64 imported = 0;
    qint64 cut = 0;
    qint64 dropped = 0;
    // The bytes the pass may still store; the first second past them is
    // where the next pass starts.
    qsizetype room = sample_limits::maxDeploymentPassBytes;
    bool heldBack = false;
    try {
        if (!fullResync) {
            QFuture<std::optional<qint64>> stored = store->daemonDeploymentCursor(id);
            cursor = co_await stored;
            if (!self || isGone())
                co_return;
        }
        for (int pageNumber = 0; pageNumber < deploymentPagesPerPass; ++pageNumber) {
            if (token.isCancelled() || !findServer(id))
                break;
            const int limit = DalvernService::deploymentPageRows;
            const std::optional<QDateTime> since
                = cursor ? std::optional(QDateTime::fromSecsSinceEpoch(*cursor, Qt::UTC)) : std::nullopt;
            DeploymentPage page = co_await dalvern->fetchDeploymentPage(server, since, limit, m_clock->wallNow());
            if (!self || isGone())
                co_return;
            if (page.futureRows > 0) {
                printLine(QStringLiteral("Dalvern: refused %1 deployment rows dated more than a day ahead for ")
                        .arg(page.futureRows)
                    + name);
            }
            if (!page.lastSecond)
                break; // nothing usable: the cursor stays
            std::optional<qint64> heldFrom;
            const qsizetype fitting = sample_limits::eventsWithinRoom(page.events, room);
            if (fitting < page.events.size()) {
                heldFrom = page.events[fitting].timestamp.toSecsSinceEpoch();
                page.events.resize(fitting);
            }
            fetched += page.events.size();
            if (!interval) {
                // The span of each of its records; its default when its
                // settings cannot be read, as the collector itself reads them.
                std::optional<qint64> configured;
                try {
                    const DalvernService::Config config = co_await dalvern->readConfig(server);
                    configured = config.interval;
                } catch (const std::exception&) {
                }
                if (!self || isGone())
                    co_return;
                interval = deployments::collectorInterval(configured);
                m_daemonIntervals.insert(id, *interval);
            }
            // A full page goes on at its last second (read again, then matched
            // as stored); one that cannot move on, after it. A page held back
            // goes on at the first second it did not store.
            const bool full = page.rows >= limit;
            qint64 next = full && (!cursor || *page.lastSecond > *cursor) ? *page.lastSecond : *page.lastSecond + 1;
            if (heldFrom)
                next = *heldFrom;
            // A full page, or one held back, holds every record only up to
            // the second before the next read.
            const StatsStore::DeploymentPageBounds bounds { cursor, full || heldFrom ? std::optional(next - 1) : std::nullopt };
            QFuture<StatsStore::DaemonDeploymentsSaved> saving
                = store->saveDaemonDeployments(id, page.events, next, *interval, bounds);
            const StatsStore::DaemonDeploymentsSaved saved = co_await saving;
            if (!self || isGone())
                co_return;
            imported += saved.stored;
            dropped += saved.crowded;
            // The store held back the records from a second on: the next
            // page starts there.
            const bool waiting = saved.held;
            next = saved.next;
            cursor = next;
            // The seconds from `next` on are read again, and counted then; a
            // second the page passes lost the rows it never read.
            const auto passed = [next](const QList<qint64>& seconds) {
                return std::count_if(seconds.cbegin(), seconds.cend(), [next](qint64 second) { return second < next; });
            };
            cut += passed(page.cutSeconds);
            dropped += passed(page.droppedSeconds) + (next > *page.lastSecond ? page.unreadAtLastSecond : 0);
            if (heldFrom) {
                heldBack = true;
                break;
            }
            if (!full && !waiting)
                break;
        }
    } catch (const std::exception& error) {
        failure = commandErrorDescription(error);
    }
    if (!self || isGone())
        co_return;
    if (cut > 0 || dropped > 0) {
        printLine(QStringLiteral("Dalvern: kept at most %1 names and tags an event and %2 KiB of events a second; cut %3 "
                                 "deployment events and dropped %4 for ")
                .arg(sample_limits::maxEventNames)
                .arg(sample_limits::maxDeploymentBytes / 1024)
                .arg(cut)
                .arg(dropped)
            + name);
    }
    if (heldBack) {
        printLine(QStringLiteral("Dalvern: stored the deployment events that fit in %1 KiB for ")
                .arg(sample_limits::maxDeploymentPassBytes / 1024)
            + name + QStringLiteral(", the next pass goes on"));
    }
    outcome->fetchedDeployments += fetched;
    outcome->importedDeployments += imported;
    if (failure) {
        printLine(QStringLiteral("Dalvern deployment import failed for ") + name + QStringLiteral(": ") + *failure);
        outcome->deploymentFailure = failure;
    }
    if (imported > 0) {
        printLine(QStringLiteral("Dalvern: imported %1/%2 deployment events for ").arg(imported).arg(fetched) + name);
        if (m_deploymentEvents.contains(id) && findServer(id))
            co_await loadDeploymentEvents(server);
    }
}
