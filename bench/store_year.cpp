// The history store over time, on a simulated clock:
//  - size: one realistic server (65 series: 4 disks, 19 running containers)
//    polled every 10 s for a year with maintenance every hour, under the
//    default and the smallest preset; at day 30, 120 and 365 the file size
//    per server next to the policy's estimate and the stated bound
//    (store/SizeBound.h), the bytes of each part, and the bytes on disk per
//    stored metric value;
//  - maintenance: a fleet polled every 5 s (100 servers unless told), the
//    time of each maintenance run around 04:00 and 20:00 UTC, and the longest
//    wait of a flush of live samples made during the runs.
//
//   store_year [--quick] [--servers N] [size|maintenance]
// --quick samples every 10 s only in the last days before each measured age,
// every 5 minutes within the 5-minute level's window and hourly before it:
// every row of every level is there as with 10 s polling, only receipts of
// the sparsely sampled days are smaller.

#include "StoreBenchSupport.h"

#include "model/JsonCoding.h"
#include "store/SizeBound.h"
#include "store/StatsStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

using namespace storebench;

namespace {

constexpr qint64 day = 86400;
// Falls on a UTC midnight, so hours and days counted from here line up with bucket boundaries.
constexpr qint64 start = 1767225600; // 2026-01-01 00:00:00 UTC

// The simulated time handed to the store. It is atomic because the benchmark sets it while the
// store may read it from another thread.
class ManualClock {
public:
    void set(qint64 seconds) { m_now.store(double(seconds)); }
    // The returned function keeps a pointer to this object, so the clock must be declared before
    // the store and outlive it.
    StatsStore::Clock function()
    {
        return [this] { return m_now.load(); };
    }

private:
    std::atomic<double> m_now { double(start) };
};

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// A realistic sample whose poll times wander by a second or two, as polls do.
ServerStats polled(const QUuid& server, qint64 ts)
{
    return realisticSample(server, ts);
}

// Bytes of the whole file and of each group of tables, with the row counts needed to turn them
// into bytes per sample and per level row.
struct Parts {
    qint64 file = 0, raw = 0, levels = 0, components = 0, receipts = 0, other = 0;
    qint64 rawSamples = 0, levelRows = 0;
};

Parts measure(StatsStore& store)
{
    // Moves the write-ahead log into the main file first; otherwise the file size would miss what
    // is still in the log.
    store.pool().write([](SqliteConnection& db) { db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
    Parts parts;
    parts.file = QFileInfo(store.storagePath()).size();
    store.pool().read([&](SqliteConnection& db) {
        // dbstat reports the pages of each table and index under its name. Free pages are not
        // listed, so the file can be larger than the sum of the parts.
        SqliteStatement q = db.prepare(QStringLiteral("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name"));
        while (q.step()) {
            const QString name = q.text(0);
            const qint64 bytes = q.int64(1);
            // Raw tables are matched by full name, level tables by prefix, which also takes in
            // indexes whose names start the same way. Whatever matches nothing is counted as
            // other.
            if (name == QLatin1String("snapshots") || name == QLatin1String("disk_metrics")
                || name == QLatin1String("snapshot_container_payloads"))
                parts.raw += bytes;
            else if (name.startsWith(QLatin1String("history_5m")) || name.startsWith(QLatin1String("history_hourly"))
                || name.startsWith(QLatin1String("history_daily")))
                parts.levels += bytes;
            else if (name == QLatin1String("history_components"))
                parts.components += bytes;
            else if (name == QLatin1String("history_receipts"))
                parts.receipts += bytes;
            else
                parts.other += bytes;
        }
        parts.rawSamples = db.queryInt64(QStringLiteral("SELECT COUNT(*) FROM snapshots")).value_or(0);
        for (const char* table : { "history_5m", "history_hourly", "history_daily" })
            parts.levelRows += db.queryInt64(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).value_or(0);
    });
    return parts;
}

void printParts(int age, const Parts& p, const RetentionPolicy& policy, double poll)
{
    const double mb = 1e6;
    // The bound is per server, and it can be set against the whole file because the store measured
    // here holds just one.
    const double bound = sizebound::bytesPerServer(policy, poll);
    std::printf("day %3d: file %7.2f MB = %5.2f x estimate %6.2f MB, %4.2f of the bound %6.2f MB"
                " | raw %6.2f, levels %6.2f, sources %5.2f, receipts %5.2f, other %5.2f MB%s\n",
        age, double(p.file) / mb, double(p.file) / policy.estimatedBytes(), policy.estimatedBytes() / mb,
        double(p.file) / bound, bound / mb, double(p.raw) / mb, double(p.levels) / mb, double(p.components) / mb,
        double(p.receipts) / mb, double(p.other) / mb, double(p.file) > bound ? "  OVER THE BOUND" : "");
    std::fflush(stdout);
}

// Runs one policy through the simulated year and returns whether the file stayed within the bound
// at each of the measured ages.
bool size(bool quick, const RetentionPolicy& policy, const char* name)
{
    constexpr qint64 poll = 10;
    const int ages[] = { 30, 120, 365 };
    std::printf("\n%s: one server every %lld s for a year, maintenance every hour%s\n", name, static_cast<long long>(poll),
        quick ? " (quick: dense sampling only where a level needs it)" : "");
    QTemporaryDir dir;
    ManualClock clock;
    // Reports 2^40 bytes free at all times, so the real disk's free space does not influence the
    // run.
    StatsStore store(dir.path() + QStringLiteral("/history.db"),
        [](const QString&) { return std::optional<qint64>(qint64(1) << 40); }, clock.function());
    store.setHistoryPolicy(policy).waitForFinished();
    const QUuid server = QUuid::createUuid();
    QElapsedTimer timer;
    timer.start();
    bool within = true;
    qint64 samples = 0;
    // Runs on from one age to the next: day 120 is measured on the same store that was measured at
    // day 30.
    qint64 t = start;
    Parts last;
    for (const int age : ages) {
        const qint64 checkpoint = start + age * day;
        while (t < checkpoint) {
            // Work goes hour by hour, and a batch never reaches past the age to be measured.
            const qint64 hourEnd = std::min(checkpoint, (t / 3600 + 1) * 3600);
            qint64 step = poll;
            if (quick) {
                // The step depends on the time left to the next measurement, with a day to spare
                // on each window. With windows of 3 and 30 days, the stretch from day 30 to 120 is
                // hourly up to day 89, every 5 minutes up to day 116, then every 10 s.
                const qint64 left = checkpoint - t;
                if (left > (policy.fiveMinuteDays + 1) * day)
                    step = 3600;
                else if (left > (policy.fullDays + 1) * day)
                    step = 300;
            }
            QList<ServerStats> batch;
            // Dense samples are shifted by 0, 1 or 2 s in turn, so the first three of the year lie
            // at 0, 11 and 22 s. The shift is smaller than the poll interval, so order is kept and
            // no sample slips into the next hour. Sparse samples stay on the bucket start.
            for (; t < hourEnd; t += step)
                batch.append(polled(server, t + (step == poll ? (t / poll) % 3 : 0)));
            samples += batch.size();
            // Set before recording, so the samples are not in the future by the store's clock.
            clock.set(hourEnd);
            store.recordSamples(batch);
            store.flush();
            // Sparse stretches of a quick run get maintenance only at 00, 06, 12 and 18 UTC; dense
            // stretches and full runs get it every hour.
            if (!quick || step == poll || hourEnd % (6 * 3600) == 0)
                store.runHistoryMaintenance(at(hourEnd)).waitForFinished();
        }
        last = measure(store);
        printParts(age, last, policy, double(poll));
        // One age over the bound makes the result false, but the remaining ages are still
        // simulated and printed.
        within = within && double(last.file) <= sizebound::bytesPerServer(policy, double(poll));
    }
    std::printf("%lld samples simulated in %.1f s\n", static_cast<long long>(samples), double(timer.elapsed()) / 1000);
    // 65 numbers per raw sample; one aggregate per level row.
    std::printf("bytes on disk per stored metric value: raw %.1f (%.0f per sample of 65), level row %.1f\n",
        double(last.raw) / double(std::max<qint64>(1, last.rawSamples * 65)),
        double(last.raw) / double(std::max<qint64>(1, last.rawSamples)),
        double(last.levels) / double(std::max<qint64>(1, last.levelRows)));
    return within;
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Returns whether the longest flush during the maintenance runs stayed within 250 ms. The duration
// of the runs is printed but does not decide the result.
bool maintenance(int servers)
{
    constexpr qint64 poll = 5;
    std::printf("\nmaintenance: %d servers every %lld s, default preset, runs every 300 s\n", servers,
        static_cast<long long>(poll));
    QTemporaryDir dir;
    ManualClock clock;
    StatsStore store(dir.path() + QStringLiteral("/history.db"),
        [](const QString&) { return std::optional<qint64>(qint64(1) << 40); }, clock.function());
    store.setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    QList<QUuid> fleet;
    for (int i = 0; i < servers; ++i)
        fleet.append(QUuid::createUuid());

    // Three days and the hours before each measured window sampled every
    // 5 minutes: every 5-minute, hourly and daily row is there.
    const qint64 dayStart = start + 3 * day;
    // Fills a span hour by hour, with maintenance after each piece. A span that does not end on a
    // full step is cut: the one ending at 03:30 closes with a half-hour piece of 6 samples per
    // server.
    auto sparse = [&](qint64 from, qint64 to) {
        for (qint64 t = from; t < to; t += 3600) {
            QList<ServerStats> batch;
            for (qint64 ts = t; ts < t + 3600 && ts < to; ts += 300) {
                for (const QUuid& server : std::as_const(fleet))
                    batch.append(polled(server, ts));
            }
            clock.set(std::min(to, t + 3600));
            store.recordSamples(batch);
            store.flush();
            store.runHistoryMaintenance(at(std::min(to, t + 3600))).waitForFinished();
        }
    };
    std::atomic<bool> running { false };
    std::atomic<qint64> longestNs { 0 };
    std::atomic<int> flushes { 0 };
    // The simulated time the flusher stamps its samples with; the dense loop sets it before each
    // run.
    std::atomic<qint64> flushSecond { 0 };
    // A flush every 50 ms of what 500 servers polled every 5 s send in 250 ms.
    auto flusher = [&] {
        // Walks round the fleet, so with 100 servers the same one comes up again after four rounds
        // of 25.
        int next = 0;
        while (running.load()) {
            const qint64 second = flushSecond.load();
            for (int i = 0; i < 25; ++i)
                store.recordSample(polled(fleet[next++ % fleet.size()], second + 1 + i % 3));
            QElapsedTimer wait;
            wait.start();
            store.flush();
            longestNs = std::max(longestNs.load(), wait.nsecsElapsed());
            ++flushes;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    // Keyed by simulated time, which prints the runs in the order they took place.
    std::map<qint64, double> runs;
    // Polls the whole fleet every 5 s and times a maintenance run at each 300 s boundary, with the
    // flusher working beside it.
    auto dense = [&](qint64 from, qint64 to) {
        for (qint64 t = from; t < to; t += poll) {
            QList<ServerStats> batch;
            for (const QUuid& server : std::as_const(fleet))
                batch.append(polled(server, t));
            clock.set(t);
            store.recordSamples(batch);
            store.flush();
            // The last poll before a boundary triggers the run: after the samples of 03:34:55 the
            // clock moves to 03:35:00.
            if ((t + poll) % 300 == 0) {
                clock.set(t + poll);
                flushSecond = t + poll;
                // Has to be true before the thread starts, since the flusher checks it first and
                // would leave at once.
                running = true;
                std::thread concurrent(flusher);
                QElapsedTimer timer;
                timer.start();
                store.runHistoryMaintenance(at(t + poll)).waitForFinished();
                // The time is taken before the flusher is stopped, so waiting for its last round
                // does not lengthen the run.
                runs[t + poll] = seconds(timer);
                running = false;
                // After the join no flusher is left when the next regular poll is recorded.
                concurrent.join();
            }
        }
    };
    QElapsedTimer total;
    total.start();
    // The four spans follow each other without a gap, so the clock only moves forward. Each dense
    // span covers 45 minutes and gives nine runs, such as 03:35 to 04:15.
    sparse(start, dayStart + 3 * 3600 + 1800);
    dense(dayStart + 3 * 3600 + 1800, dayStart + 4 * 3600 + 900);
    sparse(dayStart + 4 * 3600 + 900, dayStart + 19 * 3600 + 1800);
    dense(dayStart + 19 * 3600 + 1800, dayStart + 20 * 3600 + 900);
    for (const auto& [when, duration] : runs) {
        // Seconds since midnight of the measured day: 14,700 prints as 04:05, from 14,700 / 3600 =
        // 4 and a rest of 300 s.
        const qint64 clockTime = when - dayStart;
        std::printf("run at %02lld:%02lld UTC: %7.1f ms%s\n", static_cast<long long>(clockTime / 3600),
            static_cast<long long>(clockTime % 3600 / 60), duration * 1000,
            clockTime == 4 * 3600 || clockTime == 20 * 3600 ? "   <--" : "");
    }
    printFigure("longest flush of 25 samples during the runs", double(longestNs.load()) / 1e6, "ms");
    printFigure("flushes during the runs", flushes.load(), "");
    printFigure("write batches of maintenance (all runs)", double(store.maintenanceBatches()), "");
    printFigure("longest maintenance batch (writer held)", double(store.longestMaintenanceBatch()) / 1e6, "ms");
    std::printf("simulated in %.1f s\n", seconds(total));
    return double(longestNs.load()) / 1e6 <= 250;
}

} // namespace

// Runs both parts unless one is named, and exits with 1 if a file outgrew its bound or a flush
// waited too long.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool quick = args.contains(QStringLiteral("--quick"));
    int servers = 100;
    // Without a following value the default of 100 stays. Text that is no number becomes 0 and is
    // raised to 1, as the flusher needs a fleet that is not empty.
    if (const qsizetype i = args.indexOf(QStringLiteral("--servers")); i >= 0 && i + 1 < args.size())
        servers = std::max(1, args[i + 1].toInt());
    const bool onlySize = args.contains(QStringLiteral("size"));
    const bool onlyMaintenance = args.contains(QStringLiteral("maintenance"));
    bool ok = true;
    if (!onlyMaintenance) {
        // The call stands left of &&, so each part runs even when an earlier one has failed.
        ok = size(quick, HistorySetting::presets()[HistorySetting::defaultStep], "default preset (3, 30, 365 days, daily forever)") && ok;
        ok = size(quick, HistorySetting::presets()[0], "smallest preset (1, 7, 30, 365 days)") && ok;
    }
    if (!onlySize)
        ok = maintenance(servers) && ok;
    return ok ? 0 : 1;
}
