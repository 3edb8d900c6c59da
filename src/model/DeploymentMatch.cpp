#include "model/DeploymentMatch.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace deployments {

namespace {

constexpr qint64 lowest = std::numeric_limits<qint64>::min();
// The most records of the two paths one alignment weighs against each other.
constexpr qsizetype longestAlignment = 4'000'000;
constexpr qint64 highest = std::numeric_limits<qint64>::max();

// Whatever seconds a daemon wrote, without overflow.
qint64 plus(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? highest : lowest;
    return sum;
}

QStringList sortedTags(QStringList tags)
{
    tags.sort();
    return tags;
}

qint64 secondOf(const DeploymentEvent& event)
{
    return event.timestamp.toSecsSinceEpoch();
}

bool isLive(const DeploymentEvent& event)
{
    return event.source == DeploymentEvent::Source::live;
}

// Each path's record seconds of one repository, whatever their tags,
// ascending: [0] the live poll's, [1] the daemon's.
using PathSeconds = std::array<std::vector<qint64>, 2>;

size_t pathOf(bool live)
{
    return live ? 0 : 1;
}

// Whether `seconds` holds one after `from` and surely, whatever the clocks,
// before `until` on the other path's clock.
bool anyBetween(const std::vector<qint64>& seconds, qint64 from, qint64 until)
{
    const auto next = std::upper_bound(seconds.cbegin(), seconds.cend(), from);
    return next != seconds.cend() && *next < plus(until, -clockSkew);
}

// A record of either path between a live and a daemon record: the path's
// sample after its own record saw another change first, so the other's
// record, sampled later still, saw a later change than this one.
bool recordBetween(const PathSeconds& paths, qint64 liveSecond, qint64 daemonSecond)
{
    return anyBetween(paths[0], liveSecond, daemonSecond) || anyBetween(paths[1], daemonSecond, liveSecond);
}

// One record of a repository as the alignment sees it: a stored row, the
// other path's record a row stands for, or a new event.
struct Record {
    qint64 second = 0;
    QStringList tags;
    QStringList tagsFrom;
    Span span { 0, 0 };                   // a live record's
    std::optional<qint64> pairedWith;     // the other path's second, when paired already
    std::optional<qsizetype> row;         // index into the stored rows
    std::optional<qsizetype> event;       // index into the new events
    std::optional<qsizetype> standingRow; // the row that stands for it
    std::optional<qint64> previousPoll;   // a live record's a daemon row stands for

    static Record ofEvent(const DeploymentEvent& event, std::optional<qint64> previousPoll)
    {
        Record record;
        record.second = secondOf(event);
        record.tags = event.tagsTo;
        record.tags.sort();
        record.tagsFrom = event.tagsFrom;
        record.tagsFrom.sort();
        record.span = liveSpan(record.second, previousPoll);
        return record;
    }
    static Record ofRow(const StoredDeployment& row)
    {
        Record record = ofEvent(row.event, row.previousPoll);
        record.pairedWith = row.pairedSecond;
        return record;
    }
    // The other path's record a row stands for: a daemon row keeps the
    // poll before of the live record it stands for.
    static Record stoodFor(const StoredDeployment& row, qsizetype index)
    {
        Record record = ofEvent(row.event, std::nullopt);
        record.second = *row.pairedSecond;
        record.span = liveSpan(record.second, isLive(row.event) ? std::nullopt : row.previousPoll);
        record.previousPoll = isLive(row.event) ? std::nullopt : row.previousPoll;
        record.pairedWith = secondOf(row.event);
        record.standingRow = index;
        return record;
    }
};

// What is known of one repository: each path's records ascending by second.
struct Repository {
    std::array<QList<Record>, 2> records;
    PathSeconds paths;
};

// The offsets of the server's clock (ahead of the desktop's) with which a
// live span and a daemon span meet.
Span offsetsMeeting(const Span& live, const Span& daemon)
{
    return { plus(daemon.first, -live.last), plus(daemon.last, -live.first) };
}

// The server's clock is off by one amount: each pairing made of a live
// record whose span is known bounds it. A bound that contradicts those
// before (the clock was set) replaces them.
Span narrowed(const std::optional<Span>& known, const Span& meeting)
{
    if (!known)
        return meeting;
    const Span narrower { std::max(known->first, meeting.first), std::min(known->last, meeting.last) };
    return narrower.first <= narrower.last ? narrower : meeting;
}

// Each path notices the changes in their order, so the two sequences are
// aligned: of all pairings that cross none, those made already and the most
// new ones of a new record with a stored row it can be one change with (or
// of a new daemon record with a live record a daemon row stands for, where
// that pairs more: it then stands for it instead). Among as many, those that
// need the server's clock least off its offset as the pairings made bound
// it win, then those whose records also agree on the tags before, then
// later records pair first: a record stands for the last change it can be.
// Answers (live index, daemon index) of the new pairings.
QList<std::pair<qsizetype, qsizetype>> align(const Repository& repo, qint64 interval, const std::optional<Span>& offsets)
{
    const QList<Record>& live = repo.records[0];
    const QList<Record>& daemon = repo.records[1];
    const qsizetype n = live.size();
    const qsizetype m = daemon.size();
    // Beyond what any honest pair of paths leaves near one batch (a flood
    // of the collector's), nothing new pairs: each record is kept.
    if (n == 0 || m == 0 || n * m > longestAlignment)
        return {};
    // A new pairing outweighs all preferences among them together, a
    // pairing made already all new ones.
    const qint64 preferences = 2 * clockSkew + 2;
    const qint64 pairing = preferences * (n + m + 1);
    const qint64 made = pairing * (n + m + 1);
    const auto weight = [&](qsizetype i, qsizetype j) -> std::optional<qint64> {
        const Record& l = live[i];
        const Record& d = daemon[j];
        if (d.pairedWith || (l.pairedWith && !(l.standingRow && d.event))) {
            if (l.pairedWith == d.second && d.pairedWith == l.second)
                return made;
            return std::nullopt;
        }
        // A new event and a stored row, or a new daemon record and a live
        // record a daemon row stands for (it may stand for it instead: a
        // pairing made when that one was not read yet), of the same tags.
        if ((bool(l.event) == bool(d.event) || !(l.event ? d.row : l.row)) && !l.standingRow)
            return std::nullopt;
        if (l.tags != d.tags)
            return std::nullopt;
        const Span meeting = offsetsMeeting(l.span, daemonSpan(d.second, interval));
        if (meeting.first > clockSkew || meeting.last < -clockSkew || recordBetween(repo.paths, l.second, d.second))
            return std::nullopt;
        // Standing for it instead only where that pairs more.
        if (l.standingRow)
            return made - 1;
        // How far off the middle of the offsets known the pairing needs the clock.
        const qint64 middle = offsets ? offsets->first + (offsets->last - offsets->first) / 2 : 0;
        const qint64 off = meeting.first > middle ? meeting.first - middle
            : meeting.last < middle                ? middle - meeting.last
                                                   : 0;
        return pairing + 2 * (clockSkew - std::min(off, clockSkew)) + (l.tagsFrom == d.tagsFrom ? 1 : 0);
    };
    std::vector<qint64> best(size_t((n + 1) * (m + 1)), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> qint64& { return best[size_t(i * (m + 1) + j)]; };
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            qint64 value = std::max(at(i - 1, j), at(i, j - 1));
            if (const std::optional<qint64> w = weight(i - 1, j - 1))
                value = std::max(value, at(i - 1, j - 1) + *w);
            at(i, j) = value;
        }
    }
    QList<std::pair<qsizetype, qsizetype>> pairs;
    for (qsizetype i = n, j = m; i > 0 && j > 0;) {
        const std::optional<qint64> w = weight(i - 1, j - 1);
        if (w && at(i, j) == at(i - 1, j - 1) + *w) {
            if (*w < made)
                pairs.append({ i - 1, j - 1 });
            --i;
            --j;
        } else if (at(i, j) == at(i - 1, j)) {
            --i;
        } else {
            --j;
        }
    }
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

// The rows of one repository by second.
using RowsBySecond = QHash<qint64, QList<qsizetype>>;

// Where `event` stands among the stored rows: the row of its own record at
// its second, or at a later second up to longestMove not taken by another
// record (where a second record of one second and repository was stored).
bool storedAlready(const DeploymentEvent& event, const QList<StoredDeployment>& stored, const RowsBySecond& rows)
{
    const QStringList tags = sortedTags(event.tagsTo);
    const qint64 first = secondOf(event);
    for (qint64 second = first; second <= plus(first, longestMove); ++second) {
        const auto at = rows.constFind(second);
        if (at == rows.cend())
            return false;
        for (const qsizetype j : *at) {
            if (stored[j].event.source == event.source && sortedTags(stored[j].event.tagsTo) == tags)
                return true;
        }
        if (second == highest)
            break;
    }
    return false;
}

} // namespace

qint64 collectorInterval(std::optional<qint64> configured)
{
    if (!configured || *configured < 1)
        return defaultCollectorInterval;
    return std::min(*configured, longestCollectorInterval);
}

Span liveSpan(qint64 second, std::optional<qint64> previousPoll)
{
    const qint64 earliest = plus(second, -longestGap);
    return { previousPoll ? std::clamp(*previousPoll, earliest, second) : second, second };
}

Span daemonSpan(qint64 second, qint64 interval)
{
    return { plus(second, -std::clamp(interval, qint64(1), longestCollectorInterval)), second };
}

bool spansMeet(const Span& live, const Span& daemon)
{
    return plus(daemon.first, -clockSkew) <= live.last && plus(daemon.last, clockSkew) >= live.first;
}

qint64 reach(qint64 interval)
{
    return std::clamp(interval, qint64(1), longestCollectorInterval) + 2 * clockSkew + longestMove;
}

Matching match(const QList<DeploymentEvent>& events, const QList<StoredDeployment>& stored,
    std::optional<qint64> interval, std::optional<qint64> previousPoll, PageBounds page, std::optional<Span> clock)
{
    QHash<QString, RowsBySecond> rowsByRepo;
    for (qsizetype j = 0; j < stored.size(); ++j)
        rowsByRepo[stored[j].event.imageRepo][secondOf(stored[j].event)].append(j);

    // The seconds of other records the rows stand for, by repository and
    // the path of those records.
    QHash<std::pair<QString, bool>, QSet<qint64>> stoodFor;
    for (const StoredDeployment& row : stored) {
        if (row.pairedSecond)
            stoodFor[{ row.event.imageRepo, !isLive(row.event) }].insert(*row.pairedSecond);
    }

    // Records already stored or stood for, and repeats within the batch.
    QList<qsizetype> open;
    QHash<QString, QList<qsizetype>> batchById;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const DeploymentEvent& event = events[i];
        QList<qsizetype>& sameId = batchById[event.id()];
        const bool known = std::any_of(sameId.cbegin(), sameId.cend(), [&](qsizetype k) { return events[k] == event; })
            || stoodFor.value({ event.imageRepo, isLive(event) }).contains(secondOf(event))
            || storedAlready(event, stored, rowsByRepo.value(event.imageRepo));
        sameId.append(i);
        if (!known)
            open.append(i);
    }

    Matching result;
    std::vector<bool> folded(size_t(events.size()), false);
    // The second of the new event each pairing is for, to drop those held.
    QList<qint64> pairedEventSeconds;
    QList<qint64> unpairedEventSeconds;
    QHash<qsizetype, Standing> standing;
    if (interval) {
        QHash<QString, Repository> repositories;
        for (qsizetype j = 0; j < stored.size(); ++j) {
            const StoredDeployment& row = stored[j];
            Repository& repo = repositories[row.event.imageRepo];
            Record record = Record::ofRow(row);
            record.row = j;
            repo.records[pathOf(isLive(row.event))].append(record);
            if (row.pairedSecond)
                repo.records[pathOf(!isLive(row.event))].append(Record::stoodFor(row, j));
        }
        for (const qsizetype i : std::as_const(open)) {
            Record record = Record::ofEvent(events[i], isLive(events[i]) ? previousPoll : std::nullopt);
            record.event = i;
            repositories[events[i].imageRepo].records[pathOf(isLive(events[i]))].append(record);
        }
        std::optional<Span> offsets = clock;
        for (const StoredDeployment& row : stored) {
            if (isLive(row.event) && row.pairedSecond && row.previousPoll) {
                offsets = narrowed(offsets, offsetsMeeting(liveSpan(secondOf(row.event), row.previousPoll),
                                                daemonSpan(*row.pairedSecond, *interval)));
            }
        }
        for (Repository& repo : repositories) {
            for (size_t path : { size_t(0), size_t(1) }) {
                std::stable_sort(repo.records[path].begin(), repo.records[path].end(),
                    [](const Record& a, const Record& b) { return a.second < b.second; });
                for (const Record& record : std::as_const(repo.records[path]))
                    repo.paths[path].push_back(record.second);
            }
            for (const auto& [live, daemon] : align(repo, *interval, offsets)) {
                const Record& l = repo.records[0][live];
                const Record& d = repo.records[1][daemon];
                const Record& fresh = l.event ? l : d;
                const Record& row = l.event ? d : l;
                // A daemon record not read yet may be that live record's
                // later one: the page waits for it, unless it is the first
                // the page could start at.
                if (d.event && page.to && (!page.from || d.second > *page.from)
                    && *page.to < plus(plus(l.second, *interval), clockSkew))
                    result.heldFrom = std::min(result.heldFrom.value_or(highest), d.second);
                const bool spanKnown = l.event ? previousPoll.has_value()
                    : l.row                    ? stored[*l.row].previousPoll.has_value()
                                               : l.previousPoll.has_value();
                if (spanKnown) {
                    result.clock = narrowed(result.clock ? result.clock : offsets,
                        offsetsMeeting(l.span, daemonSpan(d.second, *interval)));
                }
                if (l.standingRow) {
                    // The new daemon record stands for it instead, stored.
                    standing.insert(*d.event, Standing { l.second, l.previousPoll });
                    result.unpaired.append(*l.standingRow);
                    unpairedEventSeconds.append(d.second);
                    continue;
                }
                folded[size_t(*fresh.event)] = true;
                result.pairs.append({ *row.row, fresh.second });
                pairedEventSeconds.append(fresh.second);
            }
            // A new daemon record left alone that a live row of its tags
            // could still be, once the daemon's later records are read (a
            // pairing they undo crosses it now), waits for them too.
            if (!page.to)
                continue;
            for (const Record& d : std::as_const(repo.records[1])) {
                if (!d.event || folded[size_t(*d.event)] || standing.contains(*d.event)
                    || (page.from && d.second <= *page.from))
                    continue;
                const bool couldPair = std::any_of(repo.records[0].cbegin(), repo.records[0].cend(), [&](const Record& l) {
                    return l.row && !l.pairedWith && l.tags == d.tags
                        && *page.to < plus(plus(l.second, *interval), clockSkew)
                        && spansMeet(l.span, daemonSpan(d.second, *interval))
                        && !recordBetween(repo.paths, l.second, d.second);
                });
                if (couldPair)
                    result.heldFrom = std::min(result.heldFrom.value_or(highest), d.second);
            }
        }
    }
    if (result.heldFrom) {
        QList<std::pair<qsizetype, qint64>> kept;
        for (qsizetype k = 0; k < result.pairs.size(); ++k) {
            if (pairedEventSeconds[k] < *result.heldFrom)
                kept.append(result.pairs[k]);
        }
        result.pairs = kept;
        QList<qsizetype> unpaired;
        for (qsizetype k = 0; k < result.unpaired.size(); ++k) {
            if (unpairedEventSeconds[k] < *result.heldFrom)
                unpaired.append(result.unpaired[k]);
        }
        result.unpaired = unpaired;
    }

    // The table keeps one row per server, second and repository: a second
    // record of a second and repository (another change, of the other
    // path) is stored at the first free second after it, a few at most.
    QHash<QString, QSet<qint64>> freshSeconds;
    for (const qsizetype i : std::as_const(open)) {
        if (folded[size_t(i)] || (result.heldFrom && secondOf(events[i]) >= *result.heldFrom))
            continue;
        DeploymentEvent event = events[i];
        const RowsBySecond& rows = rowsByRepo[event.imageRepo];
        QSet<qint64>& taken = freshSeconds[event.imageRepo];
        const qint64 own = secondOf(event);
        std::optional<qint64> free;
        for (qint64 second = own; second <= plus(own, longestMove); ++second) {
            if (!rows.contains(second) && !taken.contains(second)) {
                free = second;
                break;
            }
            if (second == highest)
                break;
        }
        if (!free) {
            ++result.crowded;
            continue;
        }
        taken.insert(*free);
        if (*free != own)
            event.timestamp = QDateTime::fromSecsSinceEpoch(*free, Qt::UTC);
        result.fresh.append(event);
        result.standing.append(standing.contains(i) ? std::optional(standing.value(i)) : std::nullopt);
    }
    return result;
}

} // namespace deployments
