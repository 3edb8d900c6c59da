#pragma once

// When two deployment events are one deployment. On a server with a
// collector daemon the live poll and the daemon each notice a tag change at
// their own next sample, so the same change can reach the store once from
// each path, some seconds apart: whichever is stored first stays and stands
// for the other. Events of one path are never matched with each other (a
// roll-back and a redeploy within a minute are three changes), and a stored
// event stands for at most one event of the other path.
//
// Each path notices the changes in their order, so the two are paired as
// two sequences are aligned: per repository and target tags, the k-th change
// one path saw near the other's pairs with the k-th the other saw, and no
// pairing crosses another, whichever path is stored first and however the
// records are split into saves.
//
// The live poll learns of a change at its first successful poll after it,
// which may come hours later (the desktop asleep, polls failing): a live
// event may stand for a daemon event from the poll before it, which still saw
// the old tags, up to its own poll, each end widened by the window; of the
// daemon's changes to its tags well inside that span, the last.

#include "model/DeploymentEvent.h"

#include <QList>

#include <optional>
#include <utility>

namespace deployments {

// The widest window there is: a stored event further than this from a new
// one can neither match it nor stand for it.
constexpr qint64 longestWindow = 86400;

// The longest gap between two live polls across which a live event still
// stands for a daemon event: an earlier previous poll counts as this far back.
constexpr qint64 longestGap = 7 * 86400;

// How far the server's clock (the daemon's seconds) may be off the desktop's.
constexpr qint64 clockSkew = 60;

// A stored event, the second of the other path's event it stands for, and
// for a live event the second of the poll before it, when known.
struct StoredDeployment {
    DeploymentEvent event;
    std::optional<qint64> pairedSecond;
    std::optional<qint64> previousPoll = std::nullopt;
};

// The seconds a live event's change happened in: after the previous poll
// (never more than longestGap back, never after the event), up to the event.
struct Span {
    qint64 first;
    qint64 last;
};
Span liveSpan(qint64 second, std::optional<qint64> previousPoll);

struct Matching {
    // The new events to store, in their order, each at the second it is
    // stored at.
    QList<DeploymentEvent> fresh;
    // (index into the stored list, second of the new event it now stands for).
    QList<std::pair<qsizetype, qint64>> pairs;
};

// What a batch of new events does to the stored ones. An event already
// stored, or already stood for (a page read again), is dropped. With a
// window (a server with a collector), an event is folded into the earliest
// unpaired stored event of the other path of its repository and target tags
// within the window, after those its lane paired already; without one,
// nothing is matched. No event is lost to the table's key: one whose server,
// second and repository a stored event of another change holds is stored at
// the first free second after it (`fresh` carries that second), and found
// there when read again. `previousPoll` is the second of the poll before the
// batch's live events (one poll's events share it).
Matching match(const QList<DeploymentEvent>& events, const QList<StoredDeployment>& stored,
    std::optional<qint64> window, std::optional<qint64> previousPoll = std::nullopt);

// The larger of the daemon's sampling interval and the server's poll interval
// (whole seconds, 1 to longestWindow): the furthest apart the two can notice
// one change.
qint64 matchWindow(qint64 daemonInterval, double pollingInterval);

// The window the two paths are matched within: matchWindow, plus the
// clockSkew the server's clock may be off, within longestWindow.
qint64 windowAcrossClocks(qint64 daemonInterval, double pollingInterval);

} // namespace deployments
