#include "model/DeploymentMatch.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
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

// Stored `other` already holds `event`: the same record, or the other path's
// record that was folded into it.
bool holds(const StoredDeployment& other, const DeploymentEvent& event)
{
    if (other.event.imageRepo != event.imageRepo)
        return false;
    if (other.event.source == event.source)
        return secondOf(other.event) == secondOf(event);
    return other.pairedSecond == secondOf(event);
}

// How far a daemon event lies from the seconds a live event's change
// happened in (0 within them), and from the live event's own second.
struct Gap {
    quint64 fromSpan;
    quint64 fromSecond;
};

Gap gapBetween(const DeploymentEvent& live, std::optional<qint64> previousPoll, const DeploymentEvent& daemon)
{
    const Span span = liveSpan(secondOf(live), previousPoll);
    const qint64 second = secondOf(daemon);
    const quint64 fromSpan = second < span.first ? distance(span.first, second)
        : second > span.last                     ? distance(second, span.last)
                                                 : 0;
    return { fromSpan, distance(second, span.last) };
}

// One record of each path, of one repository and target tags, the daemon's
// within the window of the live one's span.
std::optional<Gap> gapIfSame(const DeploymentEvent& a, std::optional<qint64> aPreviousPoll, const DeploymentEvent& b,
    std::optional<qint64> bPreviousPoll, qint64 window)
{
    if (a.source == b.source || a.imageRepo != b.imageRepo || window < 0
        || sortedTags(a.tagsTo) != sortedTags(b.tagsTo))
        return std::nullopt;
    const Gap gap = a.source == DeploymentEvent::Source::live ? gapBetween(a, aPreviousPoll, b)
                                                              : gapBetween(b, bPreviousPoll, a);
    if (gap.fromSpan > quint64(window))
        return std::nullopt;
    return gap;
}

struct Candidate {
    quint64 fromSpan;
    quint64 fromSecond;
    qint64 storedSecond;
    qsizetype event;
    qsizetype stored;
};

} // namespace

Span liveSpan(qint64 second, std::optional<qint64> previousPoll)
{
    const qint64 earliest = second < std::numeric_limits<qint64>::min() + longestGap
        ? std::numeric_limits<qint64>::min()
        : second - longestGap;
    return { previousPoll ? std::clamp(*previousPoll, earliest, second) : second, second };
}

bool sameDeployment(const DeploymentEvent& a, const DeploymentEvent& b, qint64 window)
{
    return gapIfSame(a, std::nullopt, b, std::nullopt, window).has_value();
}

Matching match(const QList<DeploymentEvent>& events, const QList<StoredDeployment>& stored,
    std::optional<qint64> window, std::optional<qint64> previousPoll)
{
    QHash<QString, QList<qsizetype>> storedByRepo;
    for (qsizetype j = 0; j < stored.size(); ++j)
        storedByRepo[stored[j].event.imageRepo].append(j);

    // Records already stored or stood for, and repeats within the batch.
    QList<qsizetype> open;
    QHash<QString, QList<qsizetype>> batchById;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const DeploymentEvent& event = events[i];
        const QList<qsizetype> sameRepo = storedByRepo.value(event.imageRepo);
        QList<qsizetype>& sameId = batchById[event.id()];
        const bool known = std::any_of(sameRepo.cbegin(), sameRepo.cend(),
                               [&](qsizetype j) { return holds(stored[j], event); })
            || std::any_of(sameId.cbegin(), sameId.cend(), [&](qsizetype k) { return events[k] == event; });
        sameId.append(i);
        if (!known)
            open.append(i);
    }

    Matching result;
    std::vector<bool> folded(size_t(events.size()), false);
    if (window) {
        std::vector<Candidate> candidates;
        for (const qsizetype i : open) {
            for (const qsizetype j : storedByRepo.value(events[i].imageRepo)) {
                if (stored[j].pairedSecond)
                    continue;
                const std::optional<Gap> gap
                    = gapIfSame(events[i], previousPoll, stored[j].event, stored[j].previousPoll, *window);
                if (gap)
                    candidates.push_back({ gap->fromSpan, gap->fromSecond, secondOf(stored[j].event), i, j });
            }
        }
        // Within a live event's span, the daemon event nearest the poll that
        // saw the new tags: the change that left them.
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return std::tie(a.fromSpan, a.fromSecond, a.storedSecond, a.event)
                < std::tie(b.fromSpan, b.fromSecond, b.storedSecond, b.event);
        });
        QSet<qsizetype> taken;
        for (const Candidate& candidate : candidates) {
            if (folded[size_t(candidate.event)] || taken.contains(candidate.stored))
                continue;
            folded[size_t(candidate.event)] = true;
            taken.insert(candidate.stored);
            result.pairs.append({ candidate.stored, secondOf(events[candidate.event]) });
        }
    }

    // The table keeps one row per server, second and repository.
    QSet<QString> freshIds;
    for (const qsizetype i : open) {
        if (folded[size_t(i)])
            continue;
        const DeploymentEvent& event = events[i];
        const QList<qsizetype> sameRepo = storedByRepo.value(event.imageRepo);
        const bool occupied = std::any_of(sameRepo.cbegin(), sameRepo.cend(),
            [&](qsizetype j) { return secondOf(stored[j].event) == secondOf(event); });
        if (!occupied && !freshIds.contains(event.id())) {
            freshIds.insert(event.id());
            result.fresh.append(event);
        }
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
