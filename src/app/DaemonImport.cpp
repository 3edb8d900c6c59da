// One import pass of a server's collector daemon into the history store:
// retained averages, raw samples page by page, deployment records, status.
//
// Each raw page is stored in one transaction, written while the next one is
// read and finished before that one is stored, so a long first import makes
// progress that survives a failure, and the next pass resumes at the newest
// stored daemon sample. Samples older
// than the store's full-detail window are folded into its levels instead of
// stored raw; its receipts fold each second once, however often it comes.
// Every write goes through the store, which drops the writes of a server
// removed meanwhile. A pass reads pages until they reach the second it began,
// so one pass brings a month-old daemon's whole history and a daemon that
// writes as fast as it is read cannot hold it. The daemon's answers are
// bounded: a page cap against pages that barely move on, a turn for the event
// loop between pages, and each page is decoded and parsed on a worker thread.
// They are held to what was asked: rows dated before the second a page was
// asked from are refused, counted and end the pass, and samples whose new
// series the store's day cannot take wait for the next day's passes (the
// resume point stays before them). A sample counts as imported only when all
// of it was stored.

#include "app/AppViewModel.h"
#include "app/PrintLine.h"

#include "model/SampleLimits.h"
#include "model/TerminalText.h"
#include "model/WholeNumber.h"
#include "ssh/CommandErrorText.h"
#include "store/StatsStore.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <cstdio>
#include <limits>

namespace {

bool acceptsRetentionPolicy(const DalvernStatus& status)
{
    if (status.kind != DalvernStatus::Kind::installed)
        return false;
    const std::optional<qint64> version = numbers::wholeNumber(status.version);
    return version && *version > 7;
}

qint64 unixSeconds(const QDateTime& date)
{
    return date.toMSecsSinceEpoch() / 1000;
}

constexpr qint64 sampleLookupMargin = 60;

// One page's samples on their way into the store.
struct PageWrite {
    QFuture<StatsStore::SavedDaemonSamples> saved;
    qsizetype fetched = 0;
};

struct PageWritten {
    std::optional<QString> failure;
    bool heldBack = false;
};

// Waits for a page's transaction. Its "imported" line is printed once the
// page is committed, never for one that failed; the failure is returned. A
// sample counts as imported only when every value of it was stored.
QCoro::Task<PageWritten> finishPageWrite(PageWrite write, QString name, DaemonImportOutcome* outcome)
{
    StatsStore::SavedDaemonSamples saved;
    try {
        saved = co_await write.saved;
    } catch (const std::exception& error) {
        co_return PageWritten { QString::fromUtf8(error.what()) };
    }
    outcome->importedSamples += saved.stored;
    outcome->partialSamples += saved.partial;
    outcome->heldBackSamples += saved.heldBack;
    printLine(QStringLiteral("Dalvern: imported %1/%2 data points for ").arg(saved.stored).arg(write.fetched) + name);
    if (saved.partial > 0) {
        printLine(QStringLiteral("Dalvern: stored %1 more data points for ").arg(saved.partial) + name
            + QStringLiteral(" without the values of %1 new series, past the most a server starts in one day of its "
                             "data")
                  .arg(saved.refusedSeries));
    }
    if (saved.heldBack > 0) {
        printLine(QStringLiteral("Dalvern: %1 data points for ").arg(saved.heldBack) + name
            + QStringLiteral(" wait for tomorrow's passes: they start new series past the most the store takes from "
                             "a collector's samples in one day"));
    }
    co_return PageWritten { std::nullopt, saved.heldBack > 0 };
}

// Where a normal pass goes on: the newest daemon second stored. Samples older
// than the store's full-detail window are folded into its levels, not kept
// as snapshots, so the newest stored snapshot alone cannot say where a long
// first import got to; the store keeps the second each page reached.
std::optional<QDateTime> resumePoint(const QUuid& serverId, SqliteConnection& db)
{
    std::optional<QDateTime> newest = StatsStore::latestDaemonSampleDate(serverId, db);
    if (const std::optional<qint64> second = StatsStore::daemonSampleCursor(serverId, db)) {
        const QDateTime cursor = QDateTime::fromSecsSinceEpoch(*second, Qt::UTC);
        if (!newest || cursor > *newest)
            newest = cursor;
    }
    return newest;
}

} // namespace

bool AppViewModel::beginDaemonImport(const QUuid& serverId, bool fullResync)
{
    if (!findServer(serverId) || m_serverRemovalInProgress == serverId)
        return false;
    if (!fullResync && m_daemonImportInFlight.contains(serverId))
        return false;
    m_daemonImportInFlight.insert(serverId);
    Q_EMIT daemonImportInFlightChanged();
    return true;
}

void AppViewModel::postDaemonImportRelease(const QUuid& serverId)
{
    // A job of its own: the release may land after the pass has returned.
    QMetaObject::invokeMethod(
        this,
        [this, serverId] {
            if (!isGone())
                removeFromIdSet(serverId, m_daemonImportInFlight, &AppViewModel::daemonImportInFlightChanged);
        },
        Qt::QueuedConnection);
}

namespace {

// Posts the release however the pass ends.
struct ImportRelease {
    QPointer<AppViewModel> model;
    QUuid serverId;
    void (*release)(AppViewModel&, const QUuid&);
    ~ImportRelease()
    {
        if (model)
            release(*model, serverId);
    }
};

} // namespace

QCoro::Task<DaemonImportOutcome> AppViewModel::importDaemonData(Server server, bool fullResync, CancelToken token)
{
    QPointer<AppViewModel> self(this);
    DaemonImportOutcome outcome;
    const QUuid id = server.id;
    const QString name = server.name;
    if (isGone() || !m_store || !beginDaemonImport(id, fullResync)) {
        printLine(QStringLiteral("Dalvern: skip ") + name + QStringLiteral(" (import already in flight)"));
        outcome.result = DaemonImportOutcome::Result::skipped;
        outcome.failure = m_store ? QStringLiteral("An import of this server is already running.")
                                  : QStringLiteral("History is not kept in this mode.");
        co_return outcome;
    }
    const ImportRelease release { self, id,
        [](AppViewModel& model, const QUuid& serverId) { model.postDaemonImportRelease(serverId); } };
    DalvernService* dalvern = m_dalvern;
    StatsStore* store = m_store;

    const DalvernStatus status = co_await dalvern->detectStatus(server);
    if (!self || isGone())
        co_return outcome;
    // Another account's daemon: this login (root, say) reads and runs nothing of it.
    if (status.kind == DalvernStatus::Kind::otherAccount) {
        if (findServer(id)) {
            m_daemonStatus.insert(id, status);
            Q_EMIT daemonStatusChanged();
        }
        printLine(QStringLiteral("Dalvern: skip ") + name + QStringLiteral(" (installed by another account: ")
            + status.owner + QLatin1Char(')'));
        outcome.result = DaemonImportOutcome::Result::skipped;
        outcome.failure = status.otherAccountText();
        co_return outcome;
    }
    if (acceptsRetentionPolicy(status)) {
        co_await importRetainedHistory(server, token, &outcome);
        if (!self || isGone())
            co_return outcome;
    }

    std::optional<QDateTime> since;
    if (!fullResync) {
        try {
            QFuture<std::optional<QDateTime>> newest = store->pool().readAsync(
                [id](SqliteConnection& db) { return resumePoint(id, db); });
            since = co_await newest;
        } catch (const std::exception&) {
            since.reset();
        }
        if (!self || isGone())
            co_return outcome;
    }
    printLine(QStringLiteral("Dalvern: fetching data for ") + name + QStringLiteral(" (since: ")
        + (since ? QString::number(unixSeconds(*since)) : QStringLiteral("all time")) + QStringLiteral(")"));

    const bool goOn = co_await importRawPages(server, since, token, &outcome);
    if (!self || isGone() || !goOn)
        co_return outcome;

    co_await importDaemonDeployments(server, fullResync, token, &outcome);
    if (!self || isGone() || !findServer(id))
        co_return outcome;

    const DalvernStatus refreshed = co_await dalvern->detectStatus(server);
    if (!self || isGone())
        co_return outcome;
    if (findServer(id)) {
        m_daemonStatus.insert(id, refreshed);
        Q_EMIT daemonStatusChanged();
    }
    co_return outcome;
}

QCoro::Task<bool> AppViewModel::importRawPages(Server server, std::optional<QDateTime> since, CancelToken token,
    DaemonImportOutcome* outcome)
{
    QPointer<AppViewModel> self(this);
    const QUuid id = server.id;
    const QString name = server.name;
    DalvernService* dalvern = m_dalvern;
    StatsStore* store = m_store;
    std::optional<QDateTime> pageSince = since;
    const qint64 passStart = unixSeconds(m_clock->wallNow());
    int limit = DalvernService::historyPageRows;
    // The previous page's write runs while the next page is read; it ends
    // before that page is stored, and before the pass ends. A page counts,
    // and the resume point moves past it, only once its samples are
    // committed: one the store could not write ends the pass as failed, and
    // the next pass reads it again.
    std::optional<PageWrite> writing;
    std::optional<QString> writeFailure;
    qint64 cappedSeconds = 0;
    bool goOn = true;
    for (int pageNumber = 0;; ++pageNumber) {
        if (pageNumber == rawPagesPerPass) {
            printLine(QStringLiteral("Dalvern: read %1 pages for ").arg(pageNumber) + name
                + QStringLiteral(", the next pass goes on"));
            break;
        }
        if (pageNumber > 0) {
            // A turn for the event loop between pages, however fast the server answers.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self || isGone())
                co_return false;
        }
        HistoryPage page;
        std::optional<QString> failure;
        try {
            page = co_await dalvern->fetchHistoryPage(server, pageSince, limit, m_clock->wallNow());
        } catch (const std::exception& error) {
            failure = commandErrorDescription(error);
        }
        bool heldBack = false;
        if (writing) {
            const PageWritten written = co_await finishPageWrite(std::move(*writing), name, outcome);
            writing.reset();
            writeFailure = written.failure;
            heldBack = written.heldBack;
        }
        if (!self || isGone())
            co_return false;
        if (writeFailure)
            failure = writeFailure;
        if (failure) {
            printLine(QStringLiteral("Dalvern import FAILED for ") + name + QStringLiteral(": ") + *failure);
            outcome->result = DaemonImportOutcome::Result::failed;
            outcome->failure = failure;
            goOn = false;
            break;
        }
        // A server removed meanwhile keeps nothing of this pass.
        if (!findServer(id))
            co_return false;
        // The page before held samples back: this one waits with them.
        if (heldBack)
            break;
        cappedSeconds += page.cappedSeconds;
        outcome->refusedSamples += page.futureRows + page.earlyRows;
        if (page.futureRows > 0) {
            printLine(QStringLiteral("Dalvern: refused %1 rows dated more than a day ahead for ").arg(page.futureRows)
                + name);
        }
        if (page.earlyRows > 0) {
            printLine(QStringLiteral("Dalvern: refused %1 rows dated before the second asked for (%2) for ")
                    .arg(page.earlyRows)
                    .arg(pageSince ? unixSeconds(*pageSince) : 0)
                + name);
        }
        if (page.samples.isEmpty() && pageNumber == 0) {
            printLine(QStringLiteral("Dalvern: no data returned from daemon for ") + name);
            outcome->result = DaemonImportOutcome::Result::noData;
            co_return false;
        }

        if (!page.samples.isEmpty()) {
            const qsizetype fetched = page.samples.size();
            outcome->fetchedSamples += fetched;
            printLine(QStringLiteral("Dalvern: fetched %1 rows for ").arg(fetched) + name
                + QStringLiteral(", saving to DB..."));
            QSet<qint64> stored;
            const QDateTime from = page.samples.first().timestamp.addSecs(-sampleLookupMargin);
            const QDateTime to = page.samples.last().timestamp.addSecs(sampleLookupMargin);
            try {
                QFuture<QSet<qint64>> lookup = store->snapshotTimestamps(id, from, to);
                stored = co_await lookup;
            } catch (const std::exception&) {
                stored.clear();
            }
            if (!self || isGone())
                co_return false;
            // The second the pass resumes at is stored already, as a raw row
            // or (older than the full-detail window) in the levels alone.
            if (pageNumber == 0 && since)
                stored.insert(unixSeconds(*since));
            QList<ServerStats> fresh;
            if (stored.isEmpty()) {
                fresh = std::move(page.samples);
            } else {
                // A page holds thousands of samples: sifted off the GUI thread.
                QFuture<QList<ServerStats>> sifted
                    = QtConcurrent::run([samples = std::move(page.samples), stored = std::move(stored)]() mutable {
                          QList<ServerStats> kept;
                          for (ServerStats& sample : samples) {
                              if (!stored.contains(unixSeconds(sample.timestamp)))
                                  kept.append(std::move(sample));
                          }
                          samples = {};
                          return kept;
                      });
                fresh = co_await sifted;
                if (!self || isGone())
                    co_return false;
            }
            page.samples.clear();
            if (fresh.isEmpty()) {
                printLine(QStringLiteral("Dalvern: imported 0/%1 data points for ").arg(fetched) + name);
            } else {
                // One transaction for the page and its resume point.
                writing = PageWrite { store->saveDaemonSamples(id, std::move(fresh), page.lastSecond.value_or(0)),
                    fetched };
            }
        }

        // A short page is the last; so is a page that cannot move on, or one
        // that reaches the second the pass began: later samples are the next
        // pass's. A full page that ends at the second it was asked from, or
        // holds rows dated before it, is not the answer of an honest
        // collector (its seconds are distinct, and its query asks for none
        // before): nothing more is asked of it in this pass.
        if (page.rows < limit || !page.lastSecond || *page.lastSecond == std::numeric_limits<qint64>::max()
            || *page.lastSecond >= passStart || (pageSince && *page.lastSecond <= unixSeconds(*pageSince))
            || page.earlyRows > 0 || token.isCancelled() || !findServer(id))
            break;
        pageSince = QDateTime::fromSecsSinceEpoch(*page.lastSecond + 1, Qt::UTC);
        limit = DalvernService::nextHistoryPageRows(page, limit);
    }
    if (cappedSeconds > 0) {
        printLine(QStringLiteral("Dalvern: kept at most %1 mounts, %2 containers (running ones first) and %3 KiB of "
                                 "them a sample in %4 seconds of history for ")
                .arg(sample_limits::maxDisks)
                .arg(sample_limits::maxContainers)
                .arg(sample_limits::maxSampleBytes / 1024)
                .arg(cappedSeconds)
            + name);
    }
    if (writing) {
        writeFailure = (co_await finishPageWrite(std::move(*writing), name, outcome)).failure;
        if (!self || isGone())
            co_return false;
        if (writeFailure) {
            printLine(QStringLiteral("Dalvern import FAILED for ") + name + QStringLiteral(": ") + *writeFailure);
            outcome->result = DaemonImportOutcome::Result::failed;
            outcome->failure = writeFailure;
            goOn = false;
        }
    }
    // A server removed meanwhile needs nothing more.
    if (!findServer(id))
        co_return false;
    if (outcome->importedSamples > 0) {
        co_await loadHistory(id);
        if (!self || isGone())
            co_return false;
    }
    co_return goOn;
}

