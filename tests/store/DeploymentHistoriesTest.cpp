// One repository's tags change under both paths (the live poll and a
// collector daemon, the server's clock up to a minute off): whatever order
// their records reach the store in, each change either path saw is one row,
// and none is lost.

#include "StoreTestSupport.h"

#include "model/DeploymentMatch.h"
#include "model/JsonCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>

using namespace storetest;

namespace {

const QString repo = QStringLiteral("registry.example.com/api");

// The tag the repository runs from `at` (seconds into the history) on.
struct Change {
    qint64 at;
    QString tag;
};

// One path's record of a change: where it stands in the store's seconds, the
// poll before it (live), and the change it stands for (the last one since
// the path's sample before).
struct Record {
    DeploymentEvent event;
    std::optional<qint64> previousPoll;
    qsizetype change;
};

// What reaches the store, in order: one live record, or a daemon page
// (read again when `again`).
struct Save {
    bool live;
    QList<qsizetype> records;
};

struct History {
    QList<Change> changes;
    qint64 daemonInterval;
    double pollInterval;
    QList<Record> live;
    QList<Record> daemon;
    QList<Save> saves;
};

QString tagAt(const QList<Change>& changes, qint64 second)
{
    QString tag = QStringLiteral("1");
    for (const Change& change : changes)
        if (change.at <= second)
            tag = change.tag;
    return tag;
}

qsizetype lastChangeBy(const QList<Change>& changes, qint64 second)
{
    qsizetype last = -1;
    for (qsizetype k = 0; k < changes.size(); ++k)
        if (changes[k].at <= second)
            last = k;
    return last;
}

// The records a path sampling at `samples` makes: one for each sample whose
// tags differ from the sample before, as the poll's tracker and the daemon
// compare them; `shift` moves the daemon's onto the server's clock.
QList<Record> recordsOf(const QUuid& server, qint64 base, const QList<Change>& changes, const QList<qint64>& samples,
    DeploymentEvent::Source source, qint64 shift)
{
    QList<Record> records;
    for (qsizetype i = 1; i < samples.size(); ++i) {
        const QString from = tagAt(changes, samples[i - 1]);
        const QString to = tagAt(changes, samples[i]);
        if (from == to)
            continue;
        DeploymentEvent event { server, at(base + samples[i] + shift), repo, { from }, { to }, { QStringLiteral("api") },
            source };
        records.append({ event, base + samples[i - 1], lastChangeBy(changes, samples[i]) });
    }
    return records;
}

// The rows a server has, and what storing a history's saves leaves.
qint64 rowCount(StatsStore& store, const QUuid& server)
{
    return queryInt(store, QStringLiteral("SELECT count(*) FROM deployments WHERE server_id = '%1'")
                               .arg(json::uuidText(server)));
}

void store(StatsStore& store, const QUuid& server, const History& history)
{
    const qint64 window = deployments::windowAcrossClocks(history.daemonInterval, history.pollInterval);
    for (const Save& save : history.saves) {
        if (save.live) {
            const Record& record = history.live[save.records[0]];
            store.saveNewDeployments(server, { record.event }, window, at(*record.previousPoll)).waitForFinished();
        } else {
            QList<DeploymentEvent> page;
            for (const qsizetype i : save.records)
                page.append(history.daemon[i].event);
            const qint64 next = page.last().timestamp.toSecsSinceEpoch() + 1;
            store.saveDaemonDeployments(server, page, next, window).waitForFinished();
        }
    }
}

// The changes some record stands for: each is one row.
qsizetype changesSeen(const History& history)
{
    std::set<qsizetype> seen;
    for (const QList<Record>* records : { &history.live, &history.daemon })
        for (const Record& record : *records)
            seen.insert(record.change);
    return qsizetype(seen.size());
}

// A random history: 3 to 10 changes 3 to 42 s apart among three tags, each
// path's samples and records, and the saves in a random interleaving of the
// live records (each its own poll's save) and the daemon's pages (1 to 4
// records, some read again). One path samples every 1 to 3 s from before the
// first change and so sees every change; the other every 5 to 60 s, from up
// to 90 s in, the live poll also asleep for up to ten minutes. (When both
// miss changes, a change to one tag that only one path saw and another to
// the same tag that only the other saw, within the clocks' minute, are two
// rows that no record tells apart from one.)
History randomHistory(std::mt19937_64& random, const QUuid& server, qint64 base)
{
    const auto between = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); };
    History history;
    qint64 second = between(30, 90);
    QString tag = QStringLiteral("1");
    for (qint64 n = between(3, 10); n > 0; --n) {
        QString next;
        do
            next = QString::number(between(1, 3));
        while (next == tag);
        tag = next;
        history.changes.append({ second, tag });
        second += between(3, 42);
    }
    const qint64 end = second + 120;
    const bool daemonSeesAll = between(0, 1) == 1;
    const qint64 fine = between(1, 3);
    const qint64 coarse = std::array<qint64, 5> { 5, 10, 15, 30, 60 }[size_t(between(0, 4))];
    history.daemonInterval = daemonSeesAll ? fine : coarse;
    history.pollInterval = double(daemonSeesAll ? coarse : fine);
    const qint64 skew = between(-deployments::clockSkew, deployments::clockSkew);
    const qint64 sleepFrom = daemonSeesAll && between(0, 1) == 1 ? between(0, end) : end;
    const qint64 sleepTo = sleepFrom + between(30, 600);

    // The fine path watches from before the first change; the other may
    // start after it (the poll's tracker primed late).
    const qint64 fineStart = between(0, 25);
    const qint64 coarseStart = between(0, 90);
    QList<qint64> daemonSamples;
    for (qint64 s = daemonSeesAll ? fineStart : coarseStart; s <= end; s += history.daemonInterval)
        daemonSamples.append(s);
    QList<qint64> polls;
    const qint64 poll = qint64(history.pollInterval);
    for (qint64 s = daemonSeesAll ? coarseStart : fineStart; s <= sleepTo + 60; s += poll)
        if (s < sleepFrom || s >= sleepTo)
            polls.append(s);
    history.live = recordsOf(server, base, history.changes, polls, DeploymentEvent::Source::live, 0);
    history.daemon = recordsOf(server, base, history.changes, daemonSamples, DeploymentEvent::Source::daemon, skew);
    for (Record& record : history.daemon)
        record.previousPoll.reset();

    QList<Save> pages;
    for (qsizetype i = 0; i < history.daemon.size();) {
        Save page { false, {} };
        for (qint64 n = between(1, 4); n > 0 && i < history.daemon.size(); --n)
            page.records.append(i++);
        pages.append(page);
        if (between(0, 4) == 0)
            pages.append(page);
    }
    qsizetype nextLive = 0;
    qsizetype nextPage = 0;
    while (nextLive < history.live.size() || nextPage < pages.size()) {
        const bool live = nextPage == pages.size() || (nextLive < history.live.size() && between(0, 1) == 1);
        history.saves.append(live ? Save { true, { nextLive++ } } : pages[nextPage++]);
    }
    return history;
}

} // namespace

// Both fixed cases went wrong when a record paired with the nearest record of
// the other path, and when one whose second and repository a row held was
// dropped; the random histories hold them and their kind.
TEST(DeploymentHistories, EachChangeEitherPathSawIsOneRowWhateverTheOrder)
{
    TempStore t;
    const auto record = [](const QUuid& server, qint64 second, const char* from, const char* to,
                            DeploymentEvent::Source source, std::optional<qint64> previousPoll, qsizetype change) {
        return Record { { server, at(second), repo, { QLatin1String(from) }, { QLatin1String(to) },
                            { QStringLiteral("api") }, source },
            previousPoll, change };
    };
    constexpr qint64 base = 1800000000;
    using Source = DeploymentEvent::Source;
    struct Fixed {
        const char* what;
        qint64 daemonInterval;
        double pollInterval;
        QList<std::tuple<qint64, const char*, const char*, std::optional<qint64>, qsizetype>> live;
        QList<std::tuple<qint64, const char*, const char*, std::optional<qint64>, qsizetype>> daemon;
        QList<Save> saves;
    };
    const Fixed fixed[] = {
        // Changes to C at 5, A at 25 and C at 45, polls every 10 s; the
        // server's clock 41 s ahead: the daemon's first C lies nearest the
        // second live C.
        { "C, A, C; server 41 s ahead; the live rows, then one page", 10, 10,
            { { 10, "B", "C", 0, 0 }, { 30, "C", "A", 20, 1 }, { 50, "A", "C", 40, 2 } },
            { { 51, "B", "C", {}, 0 }, { 71, "C", "A", {}, 1 }, { 91, "A", "C", {}, 2 } },
            { { true, { 0 } }, { true, { 1 } }, { true, { 2 } }, { false, { 0, 1, 2 } } } },
        // Changes to B at 10, C at 20 and B at 58, polls every 30 s, the
        // daemon every 5 s: the daemon's first B lies 20 s before the live
        // B's span, its second B at the live B's own second.
        { "B, C, B; the live rows, then a page a record", 5, 30,
            { { 30, "A", "C", 0, 1 }, { 60, "C", "B", 30, 2 } },
            { { 10, "A", "B", {}, 0 }, { 20, "B", "C", {}, 1 }, { 60, "C", "B", {}, 2 } },
            { { true, { 0 } }, { true, { 1 } }, { false, { 0 } }, { false, { 1 } }, { false, { 2 } } } },
    };
    for (const Fixed& c : fixed) {
        SCOPED_TRACE(c.what);
        const QUuid server = QUuid::createUuid();
        History history { {}, c.daemonInterval, c.pollInterval, {}, {}, c.saves };
        for (const auto& [second, from, to, previousPoll, change] : c.live)
            history.live.append(record(server, base + second, from, to, Source::live,
                previousPoll ? std::optional(base + *previousPoll) : std::nullopt, change));
        for (const auto& [second, from, to, previousPoll, change] : c.daemon)
            history.daemon.append(record(server, base + second, from, to, Source::daemon, std::nullopt, change));
        store(*t.store, server, history);
        EXPECT_EQ(rowCount(*t.store, server), 3);
    }

    std::mt19937_64 random(20261218);
    constexpr int histories = 1000;
    int wrong = 0;
    for (int h = 0; h < histories && wrong < 5; ++h) {
        const QUuid server = QUuid::createUuid();
        const History history = randomHistory(random, server, base + qint64(h) * 10000);
        store(*t.store, server, history);
        const qint64 rows = rowCount(*t.store, server);
        // A full re-import reads every daemon record again: each is stored
        // or stood for already.
        QList<DeploymentEvent> all;
        for (const Record& r : history.daemon)
            all.append(r.event);
        const qint64 window = deployments::windowAcrossClocks(history.daemonInterval, history.pollInterval);
        const qsizetype again
            = all.isEmpty() ? 0 : t.store->saveDaemonDeployments(server, all, base, window).result();
        const bool right = rows == changesSeen(history) && again == 0 && rowCount(*t.store, server) == rows;
        if (!right) {
            ++wrong;
            QStringList told;
            for (const Change& change : history.changes)
                told.append(QStringLiteral("%1>%2").arg(change.at).arg(change.tag));
            const auto recordsText = [&](const QList<Record>& records) {
                QStringList text;
                for (const Record& r : records)
                    text.append(QStringLiteral("%1:%2(c%3)")
                                    .arg(r.event.timestamp.toSecsSinceEpoch() - base - qint64(h) * 10000)
                                    .arg(r.event.tagsTo.join(u','))
                                    .arg(r.change));
                return text.join(u' ');
            };
            QStringList saves;
            for (const Save& save : history.saves) {
                QStringList indices;
                for (const qsizetype i : save.records)
                    indices.append(QString::number(i));
                saves.append((save.live ? QStringLiteral("L") : QStringLiteral("D")) + indices.join(u','));
            }
            ADD_FAILURE() << "history " << h << ": " << rows << " rows for " << changesSeen(history)
                          << " changes seen, " << again << " stored again\n  changes " << told.join(u' ').toStdString()
                          << "\n  daemon every " << history.daemonInterval << " s: "
                          << recordsText(history.daemon).toStdString() << "\n  polls every " << history.pollInterval
                          << " s: " << recordsText(history.live).toStdString() << "\n  saves "
                          << saves.join(u' ').toStdString();
        }
    }
}
