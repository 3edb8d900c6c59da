#pragma once

// When two deployment events are one deployment. On a server with a
// collector daemon the live poll and the daemon each notice a tag change at
// their own next sample, so the same change can reach the store once from
// each path, some seconds apart: whichever is stored first stays and stands
// for the other. Events of one path are never matched with each other (a
// roll-back and a redeploy within a minute are three changes), and a stored
// event stands for at most one event of the other path.
//
// Each record stands for the last change within its own span: a live record
// for one after the poll before it and up to its poll (hours, when the
// desktop slept or its polls failed), a daemon record at second t for one
// within the collector's sampling interval up to t. Two records can be one
// change only when
// - they are of one repository and target tags;
// - their spans meet, the server's clock up to clockSkew off the desktop's;
// - neither path has a record between them: a record of one path that
//   surely came after the other's record and before the other's sample
//   means that sample saw a later change, not this one.
// Each path notices the changes in their order, so the two paths' records
// of a repository are aligned as two sequences: no pairing crosses another,
// whichever path is stored first and however the records are split into
// saves. Of the pairings that can be, the most are made; among as many,
// those that fit the server's clock as earlier pairings bound it, then
// those that agree on the tags before, then the later records (a live
// record after a gap stands for the last change to its tags it can be).

#include "model/DeploymentEvent.h"

#include <QList>

#include <optional>
#include <utility>

namespace deployments {

// The longest gap between two live polls across which a live event still
// stands for a daemon event: an earlier previous poll counts as this far back.
constexpr qint64 longestGap = 7 * 86400;

// How far the server's clock (the daemon's seconds) may be off the desktop's.
constexpr qint64 clockSkew = 60;

// A record whose server, second and repository another change's row holds
// is stored at the first free second at most this much later; a record
// with none free is not stored (only one that no honest path sends).
constexpr qint64 longestMove = 5;

// The collector's sampling interval when its settings give none (its own
// default), and the longest one a span is taken to cover.
constexpr qint64 defaultCollectorInterval = 60;
constexpr qint64 longestCollectorInterval = 86400;

// The collector's interval from its settings: absent or below a second is
// its default, as the collector itself reads them.
qint64 collectorInterval(std::optional<qint64> configured);

// A stored event, the second of the other path's event it stands for, and
// for a live event the second of the poll before it, when known.
struct StoredDeployment {
    DeploymentEvent event;
    std::optional<qint64> pairedSecond;
    std::optional<qint64> previousPoll = std::nullopt;
};

// The seconds a record's change happened in, both ends included (a change
// in the second of a sample, after it, is seen by the next one).
struct Span {
    qint64 first;
    qint64 last;
};
// A live record's: from the previous poll (never more than longestGap back,
// never after the record) up to the record; only its own second when the
// poll before is not known.
Span liveSpan(qint64 second, std::optional<qint64> previousPoll);
// A daemon record's, on the server's clock: one interval up to its second.
Span daemonSpan(qint64 second, qint64 interval);
// Whether the two can hold one change, the clocks up to clockSkew apart.
bool spansMeet(const Span& live, const Span& daemon);

// How far from a batch's seconds the stored rows can meet it or hold its
// place: the collector's interval, the clocks' skew each way, and the move.
qint64 reach(qint64 interval);

// The live record a new daemon record stands for, and its poll before.
struct Standing {
    qint64 second;
    std::optional<qint64> previousPoll;
};

struct Matching {
    // The new events to store, in their order, each at the second it is
    // stored at, and the live record each stands for, if any.
    QList<DeploymentEvent> fresh;
    QList<std::optional<Standing>> standing;
    // Stored daemon rows that stand for no live record any more: a new one
    // of `standing` does.
    QList<qsizetype> unpaired;
    // (index into the stored list, second of the new event it now stands for).
    QList<std::pair<qsizetype, qint64>> pairs;
    // The batch's events from this second on are neither stored nor paired:
    // one would pair with a live record whose span reaches past what the
    // daemon's pages have read, so a later daemon record may be its change.
    std::optional<qint64> heldFrom;
    // New events not stored: no free second within longestMove of their own.
    qsizetype crowded = 0;
    // How far the server's clock is ahead of the desktop's, as the pairings
    // made bound it, when this batch's made it known anew.
    std::optional<Span> clock;
};

// The daemon's records a page holds: every one from `from` (absent: from
// the first) up to `to` (absent: up to the last there is).
struct PageBounds {
    std::optional<qint64> from;
    std::optional<qint64> to;
};

// What a batch of new events (of one path) does to the stored ones. An event
// already stored, or already stood for (a page read again), is dropped. With
// the collector's interval (a server with a collector), an event is folded
// into the earliest stored event of the other path that it can be one change
// with (see above); without one, nothing is matched. No event is lost to the
// table's key: one whose server, second and repository a stored event of
// another change holds is stored at the first free second after it (`fresh`
// carries that second), and found there when read again. `previousPoll` is
// the second of the poll before the batch's live events (one poll's events
// share it). `page` bounds a daemon page: a record that may pair with a live
// record whose later daemon records lie past it waits (`heldFrom`), unless
// it is the first the page could start at. `clock` bounds how far the
// server's clock is ahead, from pairings made before: among as many
// pairings, those nearest it win.
Matching match(const QList<DeploymentEvent>& events, const QList<StoredDeployment>& stored,
    std::optional<qint64> interval, std::optional<qint64> previousPoll = std::nullopt, PageBounds page = {},
    std::optional<Span> clock = std::nullopt);

} // namespace deployments
