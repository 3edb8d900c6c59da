// When two deployment records are one deployment: records of the two paths
// (the live poll and the collector daemon), near in time, of one repository
// and target tags; each stored record stands for one new one at most.

#include "model/DeploymentMatch.h"
#include "support/DeploymentRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

namespace {

const QUuid id = QUuid::fromString(QStringLiteral("8E0C2A4B-7D1F-4C59-9B3E-2F6A1D0C5E71"));
constexpr qint64 t = 1800000000;

DeploymentEvent deployment(qint64 second, const QString& repo, const QString& tag,
    DeploymentEvent::Source source = DeploymentEvent::Source::daemon)
{
    return deploymentRecord(id, second, repo, tag, source);
}

using Pairs = QList<std::pair<qsizetype, qint64>>;

} // namespace

TEST(DeploymentMatch, ARecordIsStoredFoldedIntoTheOtherPathsOrDropped)
{
    // A live record of api 2 at t is stored.
    const QList<DeploymentEvent> stored { deployment(t, QStringLiteral("api"), QStringLiteral("2"),
        DeploymentEvent::Source::live) };
    // One new record against that stored one: stored, folded into it, or
    // dropped as read again. Another change at the stored one's second and
    // repository is stored at the next second.
    enum class Outcome { stored, folded, dropped };
    using Source = DeploymentEvent::Source;
    struct Case {
        qint64 offset;
        const char* repo;
        const char* tag;
        Source source;
        std::optional<qint64> interval;
        std::optional<qint64> storedStandsFor;
        Outcome outcome;
    };
    const std::optional<qint64> none;
    const Case cases[] = {
        { 0, "api", "2", Source::daemon, 60, none, Outcome::folded },     // the same second
        { 59, "api", "2", Source::daemon, 60, none, Outcome::folded },    // within the daemon's interval
        { 120, "api", "2", Source::daemon, 60, none, Outcome::folded },   // ...and the clocks' minute
        { 121, "api", "2", Source::daemon, 60, none, Outcome::stored },   // past them
        { -60, "api", "2", Source::daemon, 60, none, Outcome::folded },   // a minute before
        { -61, "api", "2", Source::daemon, 60, none, Outcome::stored },   // past it
        { 100, "api", "2", Source::daemon, 30, none, Outcome::stored },   // past a shorter interval
        { 100, "api", "2", Source::daemon, 120, none, Outcome::folded },  // within a longer one
        { 10, "api", "3", Source::daemon, 60, none, Outcome::stored },    // another tag
        { 10, "web", "2", Source::daemon, 60, none, Outcome::stored },    // another repository
        { 10, "api", "2", Source::live, 60, none, Outcome::stored },      // the same path: a redeploy
        { 10, "api", "2", Source::daemon, none, none, Outcome::stored },  // no collector: nothing matched
        { 10, "api", "2", Source::daemon, 60, t + 30, Outcome::stored },  // it stands for another already
        { 30, "api", "2", Source::daemon, 60, t + 30, Outcome::dropped }, // ...this one, read again
        { 0, "api", "2", Source::live, 60, none, Outcome::dropped },      // itself, read again
        { 0, "api", "3", Source::daemon, 60, none, Outcome::stored },     // its second and repository taken
        { 0, "api", "2", Source::daemon, 60, t + 30, Outcome::stored },   // ...by another change to the same tags
    };
    for (const Case& c : cases) {
        const DeploymentEvent event
            = deployment(t + c.offset, QLatin1String(c.repo), QLatin1String(c.tag), c.source);
        const deployments::Matching matching
            = deployments::match({ event }, { { stored[0], c.storedStandsFor } }, c.interval);
        const Outcome outcome = !matching.fresh.isEmpty() ? Outcome::stored
            : !matching.pairs.isEmpty()                    ? Outcome::folded
                                                           : Outcome::dropped;
        EXPECT_EQ(outcome, c.outcome) << c.offset << " " << c.repo << " " << c.tag << " " << c.interval.value_or(-1);
        if (outcome == Outcome::folded) {
            EXPECT_EQ(matching.pairs, (Pairs { { 0, t + c.offset } }));
        }
        if (outcome == Outcome::stored) {
            EXPECT_EQ(matching.fresh[0].timestamp.toSecsSinceEpoch(), t + c.offset + (c.offset == 0 ? 1 : 0));
        }
    }
    // Several at once keep their order; all pass when nothing is stored near.
    const QList<deployments::StoredDeployment> storedRows { { stored[0], none } };
    const QList<DeploymentEvent> batch { deployment(t + 200, QStringLiteral("db"), QStringLiteral("1")),
        deployment(t + 5, QStringLiteral("api"), QStringLiteral("2")),
        deployment(t + 100, QStringLiteral("api"), QStringLiteral("4")) };
    EXPECT_EQ(deployments::match(batch, storedRows, 60).fresh, (QList<DeploymentEvent> { batch[0], batch[2] }));
    EXPECT_EQ(deployments::match(batch, {}, 60).fresh, batch);
    // The stored record stands for one of two of the same tags that it can
    // be, the one that needs the clocks least apart; the other is kept.
    const QList<DeploymentEvent> twice { deployment(t - 40, QStringLiteral("api"), QStringLiteral("2")),
        deployment(t, QStringLiteral("api"), QStringLiteral("2")) };
    const deployments::Matching one = deployments::match(twice, storedRows, 60);
    EXPECT_EQ(one.fresh, (QList<DeploymentEvent> { twice[0] }));
    EXPECT_EQ(one.pairs, (Pairs { { 0, t } }));
    // Read again, both are known: one stood for, one where it was stored.
    const deployments::Matching again
        = deployments::match(twice, { { stored[0], t }, { twice[0], std::nullopt } }, 60);
    EXPECT_TRUE(again.fresh.isEmpty());
    EXPECT_TRUE(again.pairs.isEmpty());
}

TEST(DeploymentMatch, EachPathsRecordsPairInTheirOrderAndEachStoredRecordOnce)
{
    using Source = DeploymentEvent::Source;
    // Live records of a deploy, its roll-back and the redeploy.
    const QList<deployments::StoredDeployment> live {
        { deployment(t, QStringLiteral("api"), QStringLiteral("2"), Source::live), std::nullopt },
        { deployment(t + 20, QStringLiteral("api"), QStringLiteral("1"), Source::live), std::nullopt },
        { deployment(t + 40, QStringLiteral("api"), QStringLiteral("2"), Source::live), std::nullopt },
    };
    // The daemon saw all three: each stands for its own.
    const QList<DeploymentEvent> all { deployment(t + 5, QStringLiteral("api"), QStringLiteral("2")),
        deployment(t + 25, QStringLiteral("api"), QStringLiteral("1")),
        deployment(t + 45, QStringLiteral("api"), QStringLiteral("2")) };
    const deployments::Matching three = deployments::match(all, live, 300);
    EXPECT_TRUE(three.fresh.isEmpty());
    EXPECT_EQ(three.pairs, (Pairs { { 0, t + 5 }, { 1, t + 25 }, { 2, t + 45 } }));
    // The daemon, sampling every 300 s, saw one change to 2: the live
    // poll's roll-back lies surely before its sample, so it saw the
    // redeploy, never the first deploy.
    const deployments::Matching last
        = deployments::match({ deployment(t + 300, QStringLiteral("api"), QStringLiteral("2")) }, live, 300);
    EXPECT_TRUE(last.fresh.isEmpty());
    EXPECT_EQ(last.pairs, (Pairs { { 2, t + 300 } }));
    // A record pairs past those of the other path its lane paired already,
    // never across them: with the redeploy paired with the daemon's record
    // at t + 45, an earlier daemon record of 2 cannot pair with it.
    const QList<deployments::StoredDeployment> paired { { live[0].event, std::nullopt },
        { live[2].event, t + 45 } };
    const deployments::Matching before
        = deployments::match({ deployment(t + 50, QStringLiteral("api"), QStringLiteral("2")) }, paired, 300);
    EXPECT_TRUE(before.pairs.isEmpty());
    EXPECT_EQ(before.fresh.size(), 1);
    // Both in one batch: the one at the live record's own second stands
    // for it, the other is stored at its own.
    const QList<deployments::StoredDeployment> one { live[2] };
    const QList<DeploymentEvent> early { deployment(t, QStringLiteral("api"), QStringLiteral("2")),
        deployment(t + 40, QStringLiteral("api"), QStringLiteral("2")) };
    const deployments::Matching inOrder = deployments::match(early, one, 60);
    EXPECT_EQ(inOrder.pairs, (Pairs { { 0, t + 40 } }));
    ASSERT_EQ(inOrder.fresh.size(), 1);
    EXPECT_EQ(inOrder.fresh[0].timestamp.toSecsSinceEpoch(), t);
    // A record read twice in one page is one record.
    EXPECT_EQ(deployments::match({ early[0], early[0] }, {}, 60).fresh, (QList<DeploymentEvent> { early[0] }));
}

// The collector's interval as it reads its own settings: below a second
// or absent, its default; at most a day.
TEST(DeploymentMatch, TheCollectorsIntervalIsItsSettingsOrItsDefault)
{
    const std::pair<std::optional<qint64>, qint64> cases[] = {
        { std::nullopt, 60 }, { 0, 60 }, { -5, 60 }, { 1, 1 }, { 300, 300 }, { 86400, 86400 },
        { std::numeric_limits<qint64>::max(), 86400 },
    };
    for (const auto& [configured, interval] : cases)
        EXPECT_EQ(deployments::collectorInterval(configured), interval) << configured.value_or(-1);
}

TEST(DeploymentMatch, ALiveRecordStandsForTheDaemonsFromThePollBeforeIt)
{
    using Source = DeploymentEvent::Source;
    // The live poll at t saw api on 2; the poll before it, at t - 7200 (the
    // desktop asleep), still saw the old tag.
    const DeploymentEvent live = deployment(t, QStringLiteral("api"), QStringLiteral("2"), Source::live);
    const qint64 before = t - 7200;
    struct Case {
        qint64 daemonSecond;
        std::optional<qint64> previousPoll;
        bool same;
    };
    const Case cases[] = {
        { t - 3600, before, true },            // during the gap
        { before - 60, before, true },         // the window before the poll before
        { before - 61, before, false },        // past it
        { t + 120, before, true },             // its interval and the clocks' minute after
        { t + 121, before, false },            // past them
        { t - 3600, std::nullopt, false },     // no poll before known (a row stored before)
        { t - 3600, t + 100, false },          // a poll before after the record (the clock set back) is none
        { t - 8 * 86400, t - 9 * 86400, false }, // further back than the longest gap
        { t - 7 * 86400 + 10, t - 9 * 86400, true },
    };
    for (const Case& c : cases) {
        const DeploymentEvent daemon = deployment(c.daemonSecond, QStringLiteral("api"), QStringLiteral("2"));
        // The live record new against the daemon's stored, and stored against the daemon's new.
        const deployments::Matching liveNew
            = deployments::match({ live }, { { daemon, std::nullopt } }, 60, c.previousPoll);
        const deployments::Matching daemonNew
            = deployments::match({ daemon }, { { live, std::nullopt, c.previousPoll } }, 60);
        EXPECT_EQ(liveNew.pairs, (c.same ? Pairs { { 0, t } } : Pairs {})) << c.daemonSecond - t;
        EXPECT_EQ(liveNew.fresh.size(), c.same ? 0 : 1) << c.daemonSecond - t;
        EXPECT_EQ(daemonNew.pairs, (c.same ? Pairs { { 0, c.daemonSecond } } : Pairs {})) << c.daemonSecond - t;
        // The poll before counts for the batch's live records only.
        EXPECT_EQ(deployments::match({ daemon }, { { live, std::nullopt } }, 60, c.previousPoll).pairs.size(),
            c.daemonSecond >= t - 60 && c.daemonSecond <= t + 120 ? 1 : 0);
    }

    // The daemon saw the deploy, its roll-back and the redeploy in the gap;
    // the live poll saw one change to 2. It stands for the redeploy, the
    // change that left the tags it saw; the other two are kept.
    const QList<deployments::StoredDeployment> gap {
        { deployment(t - 3600, QStringLiteral("api"), QStringLiteral("2")), std::nullopt },
        { deployment(t - 3580, QStringLiteral("api"), QStringLiteral("1")), std::nullopt },
        { deployment(t - 3560, QStringLiteral("api"), QStringLiteral("2")), std::nullopt },
    };
    EXPECT_EQ(deployments::match({ live }, gap, 60, before).pairs, (Pairs { { 2, t } }));
    // Awake, the poll saw a roll-back and a redeploy the daemon missed: the
    // daemon's one record is the deploy in the gap, and each live record of
    // the three changes is kept or stands for its own.
    const QList<DeploymentEvent> awake { deployment(t + 20, QStringLiteral("api"), QStringLiteral("1"), Source::live),
        deployment(t + 40, QStringLiteral("api"), QStringLiteral("2"), Source::live) };
    const QList<deployments::StoredDeployment> storedLive {
        { live, std::nullopt, before },
        { awake[0], std::nullopt, t + 10 },
        { awake[1], std::nullopt, t + 30 },
    };
    const DeploymentEvent deploy = deployment(t - 3600, QStringLiteral("api"), QStringLiteral("2"));
    EXPECT_EQ(deployments::match({ deploy }, storedLive, 60).pairs, (Pairs { { 0, t - 3600 } }));
    const DeploymentEvent deployNearer = deployment(t + 5, QStringLiteral("api"), QStringLiteral("2"));
    EXPECT_EQ(deployments::match({ deployNearer }, storedLive, 60).pairs, (Pairs { { 0, t + 5 } }));
}

// A live span and a daemon record's (its interval up to its second) meet
// with the server's clock up to a minute either way, and not further.
TEST(DeploymentMatch, SpansMeetWithTheClocksAMinuteApart)
{
    const deployments::Span live { 1000, 1010 };
    const std::pair<qint64, bool> cases[] = { { 940, true }, { 939, false }, { 1080, true }, { 1081, false },
        { 1005, true } };
    for (const auto& [daemon, meet] : cases)
        EXPECT_EQ(deployments::spansMeet(live, deployments::daemonSpan(daemon, 10)), meet) << daemon;
}

// A daemon record that would stand for a live record whose span reaches
// past what its page read waits for the daemon's later records, unless it
// is the first the page could start at.
TEST(DeploymentMatch, ADaemonRecordWaitsForTheRecordsAfterItWhenTheyMayBeTheLiveRecordsChange)
{
    using Source = DeploymentEvent::Source;
    const DeploymentEvent live = deployment(t, QStringLiteral("api"), QStringLiteral("2"), Source::live);
    const QList<deployments::StoredDeployment> stored { { live, std::nullopt, t - 7200 } };
    const DeploymentEvent daemon = deployment(t - 3600, QStringLiteral("api"), QStringLiteral("2"));
    const deployments::Matching waits = deployments::match({ daemon }, stored, 60, std::nullopt, { t - 4000, t - 3600 });
    EXPECT_EQ(waits.heldFrom, t - 3600);
    EXPECT_TRUE(waits.pairs.isEmpty());
    EXPECT_TRUE(waits.fresh.isEmpty());
    // Read from its own second it pairs; so does a page that read it all.
    for (const deployments::PageBounds page :
        { deployments::PageBounds { t - 3600, t - 3600 }, deployments::PageBounds { t - 4000, std::nullopt } }) {
        const deployments::Matching pairs = deployments::match({ daemon }, stored, 60, std::nullopt, page);
        EXPECT_EQ(pairs.heldFrom, std::nullopt);
        EXPECT_EQ(pairs.pairs, (Pairs { { 0, t - 3600 } }));
    }
}
