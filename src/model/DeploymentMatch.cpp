#include "model/DeploymentMatch.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace deployments {

namespace {

QStringList sortedTags(QStringList tags)
{
    tags.sort();
    return tags;
}

qint64 secondOf(const DeploymentEvent& event)
{
    return event.timestamp.toSecsSinceEpoch();
}

// Without overflow, whatever seconds a daemon wrote.
quint64 distance(qint64 a, qint64 b)
{
    return a > b ? quint64(a) - quint64(b) : quint64(b) - quint64(a);
}

bool isLive(const DeploymentEvent& event)
{
    return event.source == DeploymentEvent::Source::live;
}

// How far a daemon record lies from the seconds a live record's change
// happened in: 0 within them.
quint64 gapFromSpan(const Span& span, qint64 daemonSecond)
{
    return daemonSecond < span.first ? distance(span.first, daemonSecond)
        : daemonSecond > span.last   ? distance(daemonSecond, span.last)
                                     : 0;
}

// A daemon record that lies inside a live span by more than the window at
// both ends is a change of that span whatever the server's clock: the live
// record stands for the last such change to its tags, never an earlier one.
// The last of the (ascending) seconds so within the span, if any.
qint64 lastSurelyWithin(const std::vector<qint64>& daemonSeconds, const Span& span, qint64 window)
{
    if (distance(span.last, span.first) <= 2 * quint64(window))
        return std::numeric_limits<qint64>::min();
    const qint64 last = span.last - window; // no overflow: the span is wider
    const auto end = std::lower_bound(daemonSeconds.cbegin(), daemonSeconds.cend(), last);
    if (end == daemonSeconds.cbegin() || *(end - 1) <= span.first + window)
        return std::numeric_limits<qint64>::min();
    return *(end - 1);
}

// One pairing: the live record's second and the daemon record's.
struct Pair {
    qint64 live;
    qint64 daemon;
};

// The records of one repository and target tags: the stored rows ascending
// by second, the pairings made, and every daemon second known (stored, stood
// for, or new).
struct Lane {
    QList<qsizetype> rows;
    QList<Pair> pairs;
    std::vector<qint64> daemonSeconds;
};

QStringList laneKey(const DeploymentEvent& event)
{
    return QStringList { event.imageRepo } + sortedTags(event.tagsTo);
}

// The rows of one repository by second.
using RowsBySecond = QHash<qint64, QList<qsizetype>>;

// Where `event` stands among the stored rows: the row of its own record at
// its second, or at the first later second not taken by another record
// (where a second record of one second and repository was stored).
bool storedAlready(const DeploymentEvent& event, const QList<StoredDeployment>& stored, const RowsBySecond& rows)
{
    const QStringList tags = sortedTags(event.tagsTo);
    for (qint64 second = secondOf(event); second < std::numeric_limits<qint64>::max(); ++second) {
        const auto at = rows.constFind(second);
        if (at == rows.cend())
            return false;
        for (const qsizetype j : *at) {
            if (stored[j].event.source == event.source && sortedTags(stored[j].event.tagsTo) == tags)
                return true;
        }
    }
    return false;
}

} // namespace

Span liveSpan(qint64 second, std::optional<qint64> previousPoll)
{
    const qint64 earliest = second < std::numeric_limits<qint64>::min() + longestGap
        ? std::numeric_limits<qint64>::min()
        : second - longestGap;
    return { previousPoll ? std::clamp(*previousPoll, earliest, second) : second, second };
}

Matching match(const QList<DeploymentEvent>& events, const QList<StoredDeployment>& stored,
    std::optional<qint64> window, std::optional<qint64> previousPoll)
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
    if (window && *window >= 0) {
        // Each path's records in their order, lane by lane: a new record
        // pairs with the earliest record of the other path it can stand
        // for, after those its lane paired already, so that the k-th change
        // to the same tags of one path pairs with the k-th of the other and
        // no pairing crosses another.
        QHash<QStringList, Lane> lanes;
        for (qsizetype j = 0; j < stored.size(); ++j) {
            const StoredDeployment& row = stored[j];
            Lane& lane = lanes[laneKey(row.event)];
            lane.rows.append(j);
            const qint64 second = secondOf(row.event);
            if (!isLive(row.event))
                lane.daemonSeconds.push_back(second);
            if (row.pairedSecond) {
                lane.pairs.append(isLive(row.event) ? Pair { second, *row.pairedSecond } : Pair { *row.pairedSecond, second });
                if (isLive(row.event))
                    lane.daemonSeconds.push_back(*row.pairedSecond);
            }
        }
        for (const qsizetype i : open) {
            if (!isLive(events[i]))
                lanes[laneKey(events[i])].daemonSeconds.push_back(secondOf(events[i]));
        }
        for (Lane& lane : lanes) {
            std::stable_sort(lane.rows.begin(), lane.rows.end(),
                [&](qsizetype a, qsizetype b) { return secondOf(stored[a].event) < secondOf(stored[b].event); });
            std::sort(lane.daemonSeconds.begin(), lane.daemonSeconds.end());
        }

        QList<qsizetype> inOrder = open;
        std::stable_sort(inOrder.begin(), inOrder.end(),
            [&](qsizetype a, qsizetype b) { return secondOf(events[a]) < secondOf(events[b]); });
        std::vector<bool> taken(size_t(stored.size()), false);
        for (const qsizetype i : inOrder) {
            const DeploymentEvent& event = events[i];
            const auto laneIt = lanes.find(laneKey(event));
            if (laneIt == lanes.end())
                continue;
            Lane& lane = *laneIt;
            const bool live = isLive(event);
            const qint64 second = secondOf(event);
            // Past the other path's records paired with this path's earlier
            // ones, before those paired with its later ones.
            qint64 after = std::numeric_limits<qint64>::min();
            qint64 before = std::numeric_limits<qint64>::max();
            for (const Pair& p : std::as_const(lane.pairs)) {
                const qint64 mine = live ? p.live : p.daemon;
                const qint64 theirs = live ? p.daemon : p.live;
                if (mine < second)
                    after = std::max(after, theirs);
                else if (mine > second)
                    before = std::min(before, theirs);
            }
            for (const qsizetype j : std::as_const(lane.rows)) {
                const StoredDeployment& row = stored[j];
                const qint64 theirs = secondOf(row.event);
                if (theirs < after || theirs > before || row.event.source == event.source || row.pairedSecond
                    || taken[size_t(j)])
                    continue;
                const Span span = live ? liveSpan(second, previousPoll) : liveSpan(theirs, row.previousPoll);
                const Pair pair = live ? Pair { second, theirs } : Pair { theirs, second };
                if (gapFromSpan(span, pair.daemon) > quint64(*window)
                    || lastSurelyWithin(lane.daemonSeconds, span, *window) > pair.daemon)
                    continue;
                folded[size_t(i)] = true;
                taken[size_t(j)] = true;
                lane.pairs.append(pair);
                result.pairs.append({ j, second });
                break;
            }
        }
    }

    // The table keeps one row per server, second and repository: a second
    // record of a second and repository (another change, of the other
    // path) is stored at the first free second after it.
    QHash<QString, QSet<qint64>> freshSeconds;
    for (const qsizetype i : open) {
        if (folded[size_t(i)])
            continue;
        DeploymentEvent event = events[i];
        const RowsBySecond rows = rowsByRepo.value(event.imageRepo);
        QSet<qint64>& taken = freshSeconds[event.imageRepo];
        qint64 second = secondOf(event);
        while ((rows.contains(second) || taken.contains(second)) && second < std::numeric_limits<qint64>::max())
            ++second;
        if (rows.contains(second) || taken.contains(second))
            continue; // the last second there is
        taken.insert(second);
        if (second != secondOf(event))
            event.timestamp = QDateTime::fromSecsSinceEpoch(second, Qt::UTC);
        result.fresh.append(event);
    }
    return result;
}

qint64 matchWindow(qint64 daemonInterval, double pollingInterval)
{
    const double poll = std::isfinite(pollingInterval) ? std::ceil(pollingInterval) : 0;
    const qint64 pollSeconds = poll <= 0 ? 0 : poll < double(longestWindow) ? qint64(poll) : longestWindow;
    return std::clamp(std::max(daemonInterval, pollSeconds), qint64(1), longestWindow);
}

qint64 windowAcrossClocks(qint64 daemonInterval, double pollingInterval)
{
    return std::min(matchWindow(daemonInterval, pollingInterval) + clockSkew, longestWindow);
}

} // namespace deployments
