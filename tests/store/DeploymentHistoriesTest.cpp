// One repository's tags change under both paths: the live poll (asleep for
// minutes to hours at times) and a collector daemon sampling every 5 to
// 300 s, the server's clock up to a minute off. Whatever order their records
// reach the store in, however the daemon's pages split, and read again,
// each change either path saw is one row, at the second of a record that
// saw it.

#include "StoreTestSupport.h"

#include "model/DeploymentMatch.h"
#include "model/JsonCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>

using namespace storetest;

namespace {

const QString repo = QStringLiteral("registry.example.com/api");
using Source = DeploymentEvent::Source;

// The tag the repository runs from `at` (seconds on the desktop's clock) on.
struct Change {
    qint64 at;
    QString tag;
};

// One path's record: its second on its path's clock, the poll before it
// (live), and the change it saw (the last one up to its sample).
struct Record {
    DeploymentEvent event;
    std::optional<qint64> previousPoll;
    qsizetype change;
};

struct History {
    QList<Change> changes;
    qint64 interval; // the collector's
    qint64 skew;     // how far the server's clock is ahead
    QList<std::pair<qint64, qint64>> sleeps; // the live poll's
    bool importsWhileAsleep;                 // its polls failed, the imports not
    QList<Record> live;
    QList<Record> daemon;
};

// The records of a path sampling at `samples` (its own clock, `shift` ahead
// of the desktop's): one for each sample whose tags differ from the sample
// before, as the poll's tracker and the collector compare them.
QList<Record> recordsOf(const QUuid& server, const QList<Change>& changes, const QList<qint64>& samples, Source source,
    qint64 shift)
{
    QList<Record> records;
    qsizetype seen = -1; // the last change up to the sample
    QString before;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        while (seen + 1 < changes.size() && changes[seen + 1].at <= samples[i] - shift)
            ++seen;
        const QString tag = seen < 0 ? QStringLiteral("1") : changes[seen].tag;
        if (i > 0 && tag != before) {
            const DeploymentEvent event { server, at(samples[i]), repo, { before }, { tag }, { QStringLiteral("api") },
                source };
            records.append({ event, source == Source::live ? std::optional(samples[i - 1]) : std::nullopt, seen });
        }
        before = tag;
    }
    return records;
}

qint64 secondOf(const Record& record)
{
    return record.event.timestamp.toSecsSinceEpoch();
}

// Whether some record of either path lies between a live and a daemon
// record whatever the clocks (the later sample then saw a later change).
bool recordBetween(const History& history, qint64 live, qint64 daemon)
{
    const auto between = [](const QList<Record>& records, qint64 from, qint64 until) {
        return std::any_of(records.cbegin(), records.cend(), [&](const Record& r) {
            return secondOf(r) > from && secondOf(r) < until - deployments::clockSkew;
        });
    };
    return between(history.live, live, daemon) || between(history.daemon, daemon, live);
}

// Whether two records of the two paths that saw different changes to the
// same tags look like one change: their spans meet within the clocks'
// minute and no record lies between. Nothing in the two tells that apart
// from one change seen twice (the daemon missed a roll-back and redeploy
// between its samples, say, and the clocks could be off either way), so the
// store may pair them: the row of one stands for the other's change too.
bool lookAlike(const History& history, const Record& l, const Record& d)
{
    return l.change != d.change && l.event.tagsTo == d.event.tagsTo
        && deployments::spansMeet(deployments::liveSpan(secondOf(l), l.previousPoll),
            deployments::daemonSpan(secondOf(d), history.interval))
        && !recordBetween(history, secondOf(l), secondOf(d));
}

bool looksLikeAnother(const History& history, qsizetype change)
{
    for (const Record& l : history.live) {
        for (const Record& d : history.daemon) {
            if ((l.change == change || d.change == change) && lookAlike(history, l, d))
                return true;
        }
    }
    return false;
}

struct StoredRow {
    qint64 ts;
    Source source;
    QString tag;
};

QList<StoredRow> storedRowsOf(StatsStore& store, const QUuid& server)
{
    return store.pool().read([&](SqliteConnection& db) {
        SqliteStatement statement
            = db.prepare(QStringLiteral("SELECT ts, source, tags_to FROM deployments WHERE server_id = ? ORDER BY ts"));
        statement.bindAll(json::uuidText(server));
        QList<StoredRow> rows;
        while (statement.step()) {
            rows.append({ statement.int64(0),
                statement.text(1) == QLatin1String("live") ? Source::live : Source::daemon,
                StatsStore::decodeStringList(statement.optionalText(2)).value(0) });
        }
        return rows;
    });
}

// What is wrong with the rows: empty when each change some record saw is
// one row, at the second of one such record (or up to the move past a
// taken second), and there is no other row. A change whose record looks
// like another's may have none (counted in `alike`).
QString wrongRows(const History& history, const QList<StoredRow>& rows, int& alike)
{
    std::set<qsizetype> seen;
    QList<const Record*> records;
    for (const QList<Record>* path : { &history.live, &history.daemon }) {
        for (const Record& r : *path) {
            seen.insert(r.change);
            records.append(&r);
        }
    }
    // Each row to a change one of its records saw (or one alike), one row a change.
    const auto saw = [&](const StoredRow& row, qsizetype change) {
        return std::any_of(records.cbegin(), records.cend(), [&](const Record* r) {
            if (r->event.source != row.source || r->event.tagsTo.value(0) != row.tag || row.ts < secondOf(*r)
                || row.ts > secondOf(*r) + deployments::longestMove)
                return false;
            if (r->change == change)
                return true;
            const QList<Record>& others = row.source == Source::live ? history.daemon : history.live;
            return std::any_of(others.cbegin(), others.cend(), [&](const Record& o) {
                return o.change == change
                    && (row.source == Source::live ? lookAlike(history, *r, o) : lookAlike(history, o, *r));
            });
        });
    };
    std::map<qsizetype, qsizetype> rowOfChange;
    const std::function<bool(qsizetype, std::set<qsizetype>&)> place = [&](qsizetype row, std::set<qsizetype>& tried) {
        for (const qsizetype change : seen) {
            if (!saw(rows[row], change) || !tried.insert(change).second)
                continue;
            const auto holder = rowOfChange.find(change);
            if (holder == rowOfChange.end() || place(holder->second, tried)) {
                rowOfChange[change] = row;
                return true;
            }
        }
        return false;
    };
    QStringList wrong;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        std::set<qsizetype> tried;
        if (!place(row, tried))
            wrong.append(QStringLiteral("row at %1 (%2) stands for no change of its own").arg(rows[row].ts).arg(rows[row].tag));
    }
    for (const qsizetype change : seen) {
        if (rowOfChange.contains(change))
            continue;
        if (looksLikeAnother(history, change))
            ++alike;
        else
            wrong.append(QStringLiteral("change %1 has no row").arg(change));
    }
    return wrong.join(QStringLiteral("; "));
}

QString describe(const History& history, qint64 base)
{
    QStringList changes;
    for (const Change& change : history.changes)
        changes.append(QStringLiteral("%1>%2").arg(change.at - base).arg(change.tag));
    const auto recordsText = [&](const QList<Record>& records) {
        QStringList text;
        for (const Record& r : records) {
            text.append(QStringLiteral("%1%2:%3(c%4)")
                            .arg(r.previousPoll ? QStringLiteral("%1-").arg(*r.previousPoll - base) : QString())
                            .arg(secondOf(r) - base)
                            .arg(r.event.tagsTo.join(u','))
                            .arg(r.change));
        }
        return text.join(u' ');
    };
    return QStringLiteral("changes %1\n  collector every %2 s: %3\n  live: %4")
        .arg(changes.join(u' '))
        .arg(history.interval)
        .arg(recordsText(history.daemon), recordsText(history.live));
}

// A random history: two to five bursts of one to four changes 3 to 90 s
// apart among three tags (a deploy, its roll-back, the redeploy), the
// bursts 2 minutes to 3 hours apart. The collector samples every 5 to 300 s
// on a clock up to a minute off; the live poll every 5 to 60 s, asleep
// across about half of the bursts, for minutes to hours.
History randomHistory(std::mt19937_64& random, const QUuid& server, qint64 base)
{
    const auto between = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); };
    History history;
    history.interval = std::array<qint64, 7> { 5, 10, 15, 30, 60, 120, 300 }[size_t(between(0, 6))];
    const qint64 poll = std::array<qint64, 4> { 5, 10, 30, 60 }[size_t(between(0, 3))];
    const qint64 skew = between(-deployments::clockSkew, deployments::clockSkew);
    history.skew = skew;
    history.importsWhileAsleep = between(0, 1) == 1;
    QList<std::pair<qint64, qint64>> sleeps;
    qint64 second = base + 400;
    QString tag = QStringLiteral("1");
    for (qint64 burst = between(2, 5); burst > 0; --burst) {
        const qint64 start = second;
        for (qint64 n = between(1, 4); n > 0; --n) {
            QString next;
            do
                next = QString::number(between(1, 3));
            while (next == tag);
            tag = next;
            history.changes.append({ second, tag });
            second += between(3, 90);
        }
        if (between(0, 1) == 1)
            sleeps.append({ start - between(0, 600), second + between(10, 3 * 3600) });
        second = std::max(second, sleeps.isEmpty() ? second : sleeps.last().second) + between(120, 3 * 3600);
    }
    const qint64 end = second;

    QList<qint64> daemonSamples;
    const qint64 daemonStart = base + skew + between(0, 30);
    for (qint64 s = (daemonStart / history.interval + 1) * history.interval; s <= end + skew; s += history.interval)
        daemonSamples.append(s);
    QList<qint64> polls;
    for (qint64 s = base + between(0, 60); s <= end; s += poll) {
        if (std::none_of(sleeps.cbegin(), sleeps.cend(), [&](const auto& sleep) { return s >= sleep.first && s < sleep.second; }))
            polls.append(s);
    }
    history.sleeps = sleeps;
    history.live = recordsOf(server, history.changes, polls, Source::live, 0);
    history.daemon = recordsOf(server, history.changes, daemonSamples, Source::daemon, skew);
    return history;
}

// The records reach the store as they would: each live record at its
// poll, the daemon's by import passes every 1 to 30 minutes (none while the
// desktop sleeps, or on while only its polls fail), each from its cursor up
// to what the daemon holds by then, in pages of 1 to 4 records (a full page
// ends at its last second, read again by the next), a page sometimes saved
// twice. A page the store held back is read again whole, as the import's
// pages of a thousand.
void storeHistory(StatsStore& store, const QUuid& server, const History& history, std::mt19937_64& random)
{
    const auto between = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); };
    const auto asleep = [&](qint64 second) {
        return std::any_of(history.sleeps.cbegin(), history.sleeps.cend(),
            [&](const auto& sleep) { return second >= sleep.first && second < sleep.second; });
    };
    std::optional<qint64> cursor;
    const auto importPass = [&](qint64 now) {
        bool whole = false;
        for (;;) {
            QList<DeploymentEvent> page;
            qsizetype available = 0;
            const qsizetype size = whole ? 1000 : between(1, 4);
            for (const Record& record : history.daemon) {
                if ((cursor && secondOf(record) < *cursor) || secondOf(record) - history.skew > now)
                    continue;
                ++available;
                if (page.size() < size)
                    page.append(record.event);
            }
            if (page.isEmpty())
                return;
            const bool full = available > page.size();
            const qint64 last = page.last().timestamp.toSecsSinceEpoch();
            const qint64 next = full && (!cursor || last > *cursor) ? last : last + 1;
            const StatsStore::DeploymentPageBounds bounds { cursor, full ? std::optional(next - 1) : std::nullopt };
            const StatsStore::DaemonDeploymentsSaved saved
                = store.saveDaemonDeployments(server, page, next, history.interval, bounds).result();
            if (between(0, 4) == 0) {
                EXPECT_EQ(store.saveDaemonDeployments(server, page, next, history.interval, bounds).result().stored, 0);
            }
            whole = saved.held;
            cursor = saved.next;
            if (!full && !whole)
                return;
        }
    };
    const qint64 end = history.changes.last().at + 2 * history.interval + 3 * 3600;
    qint64 nextPass = history.changes.first().at - 400 + between(60, 1800);
    for (const Record& record : history.live) {
        const qint64 poll = secondOf(record) + between(0, 3);
        for (; nextPass < poll; nextPass += between(60, 1800)) {
            if (history.importsWhileAsleep || !asleep(nextPass))
                importPass(nextPass);
        }
        store.saveNewDeployments(server, { record.event }, history.interval, at(*record.previousPoll))
            .waitForFinished();
    }
    for (; nextPass < end; nextPass += between(60, 1800))
        importPass(nextPass);
    importPass(end + 3600);
}

} // namespace

// The fixed cases each went wrong once: the daemon's records nearest the
// live ones (server 41 s ahead), one-record pages, a collector record whose
// span ends minutes before the live one's, and a live poll after a sleep
// across a roll-back and redeploy that the collector saw, its record of the
// redeploy 26 s after the poll.
TEST(DeploymentHistories, EachChangeEitherPathSawIsOneRowAtARecordThatSawIt)
{
    TempStore t;
    constexpr qint64 base = 1800000000;
    using Entry = std::tuple<qint64, const char*, const char*, std::optional<qint64>>;
    struct Fixed {
        const char* what;
        qint64 interval;
        QList<Entry> live;
        QList<Entry> daemon;
        QList<std::pair<bool, QList<qsizetype>>> saves; // live or a daemon page, and its records
        QList<qint64> rows;
    };
    const Fixed fixed[] = {
        { "C, A, C every 10 s; server 41 s ahead; the live rows, then one page", 10,
            { { 10, "B", "C", 0 }, { 30, "C", "A", 20 }, { 50, "A", "C", 40 } },
            { { 51, "B", "C", {} }, { 71, "C", "A", {} }, { 91, "A", "C", {} } },
            { { true, { 0 } }, { true, { 1 } }, { true, { 2 } }, { false, { 0, 1, 2 } } }, { 10, 30, 50 } },
        { "B at 10, C at 20, B at 58; polls every 30 s, the collector every 5 s; a page a record", 5,
            { { 30, "A", "C", 0 }, { 60, "C", "B", 30 } },
            { { 10, "A", "B", {} }, { 20, "B", "C", {} }, { 60, "C", "B", {} } },
            { { false, { 0 } }, { false, { 1 } }, { true, { 0 } }, { true, { 1 } }, { false, { 2 } } }, { 10, 20, 60 } },
        { "A at 11512, B at 11800, A at 11954; the collector every 300 s; live asleep", 300,
            { { 11955, "B", "A", 11950 } }, { { 11700, "B", "A", {} } },
            { { true, { 0 } }, { false, { 0 } } }, { 11700, 11955 } },
        { "...collector first", 300, { { 11955, "B", "A", 11950 } }, { { 11700, "B", "A", {} } },
            { { false, { 0 } }, { true, { 0 } } }, { 11700, 11955 } },
        { "2 at 1000, 1 at 2000, 2 at 3070; live asleep from 500 to 3094, the collector every 60 s", 60,
            { { 3094, "1", "2", 500 } }, { { 1020, "1", "2", {} }, { 2040, "2", "1", {} }, { 3120, "1", "2", {} } },
            { { true, { 0 } }, { false, { 0, 1, 2 } } }, { 1020, 2040, 3094 } },
        { "...collector first", 60, { { 3094, "1", "2", 500 } },
            { { 1020, "1", "2", {} }, { 2040, "2", "1", {} }, { 3120, "1", "2", {} } },
            { { false, { 0, 1, 2 } }, { true, { 0 } } }, { 1020, 2040, 3120 } },
    };
    for (const Fixed& c : fixed) {
        SCOPED_TRACE(c.what);
        const QUuid server = QUuid::createUuid();
        const auto records = [&](const QList<Entry>& entries, Source source) {
            QList<DeploymentEvent> events;
            for (const auto& [second, from, to, previousPoll] : entries)
                events.append({ server, at(base + second), repo, { QLatin1String(from) }, { QLatin1String(to) },
                    { QStringLiteral("api") }, source });
            return events;
        };
        const QList<DeploymentEvent> live = records(c.live, Source::live);
        const QList<DeploymentEvent> daemon = records(c.daemon, Source::daemon);
        for (const auto& [isLive, indices] : c.saves) {
            if (isLive) {
                const std::optional<qint64> previousPoll = std::get<3>(c.live[indices[0]]);
                t.store->saveNewDeployments(server, { live[indices[0]] }, c.interval, at(base + *previousPoll))
                    .waitForFinished();
            } else {
                QList<DeploymentEvent> page;
                for (const qsizetype i : indices)
                    page.append(daemon[i]);
                const qint64 next = page.last().timestamp.toSecsSinceEpoch() + 1;
                t.store->saveDaemonDeployments(server, page, next, c.interval).waitForFinished();
            }
        }
        QList<qint64> rows;
        for (const StoredRow& row : storedRowsOf(*t.store, server))
            rows.append(row.ts - base);
        EXPECT_EQ(rows, c.rows);
    }

    // Random histories; where both paths missed changes, a change whose
    // record looks like another's (see looksLikeAnother) may be stood for.
    std::mt19937_64 random(20261218);
    constexpr int histories = 1000;
    int wrong = 0;
    int alike = 0;
    qsizetype changes = 0;
    for (int h = 0; h < histories && wrong < 5; ++h) {
        const QUuid server = QUuid::createUuid();
        const qint64 start = base + qint64(h) * 1000000;
        const History history = randomHistory(random, server, start);
        changes += history.changes.size();
        storeHistory(*t.store, server, history, random);
        const QList<StoredRow> rows = storedRowsOf(*t.store, server);
        // A full re-import reads every daemon record again: each is stored
        // or stood for already.
        QList<DeploymentEvent> all;
        for (const Record& r : history.daemon)
            all.append(r.event);
        const qsizetype again
            = all.isEmpty() ? 0 : t.store->saveDaemonDeployments(server, all, start, history.interval).result().stored;
        QString problem = wrongRows(history, rows, alike);
        if (again != 0 || storedRowsOf(*t.store, server).size() != rows.size())
            problem += QStringLiteral("; a re-import stored %1").arg(again);
        if (!problem.isEmpty()) {
            ++wrong;
            QStringList rowText;
            for (const StoredRow& row : rows)
                rowText.append(QStringLiteral("%1%2:%3").arg(row.source == Source::live ? "L" : "D").arg(row.ts - start).arg(row.tag));
            ADD_FAILURE() << "history " << h << ": " << problem.toStdString() << "\n  "
                          << describe(history, start).toStdString() << "\n  rows " << rowText.join(u' ').toStdString();
        }
    }
    std::printf("%lld changes in %d histories: %d stood for by a record alike\n", (long long)changes, histories, alike);
}
