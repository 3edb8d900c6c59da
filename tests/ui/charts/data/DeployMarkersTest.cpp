/*
 * Checks the deployment markers below a chart: which events get one, which marker the pointer
 * picks, where the guide line runs, and the texts and dot look that go with them. Events first
 * become positions between 0 and 1 within the time window; pixel positions follow only when a
 * width is known. DeployHoverState holds the hovered event and announces its changes.
 */
#include "ui/charts/data/DeployHoverState.h"
#include "ui/charts/data/DeployMarkers.h"

#include <cmath>

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

constexpr double start = 1'700'000'000;

DeploymentEvent deployment(double at, const QString& repo = QStringLiteral("ghcr.io/acme/web"))
{
    DeploymentEvent e;
    e.serverId = QUuid::fromString(QStringLiteral("{5b1c7c3e-3f5e-4b8e-9a55-2f0f7c1d2e3a}"));
    e.timestamp = QDateTime::fromMSecsSinceEpoch(qint64(at * 1000), Qt::UTC);
    e.imageRepo = repo;
    return e;
}

} // namespace

// Both ends of the window are included, while events one millisecond outside are dropped. Markers
// keep the order of the events and are not sorted by time, so the last one here is at 0.25.
TEST(DeployMarkers, ShowEventsInTheWindowOfReposNotMuted)
{
    const ChartWindow window { start, start + 1000 };
    const QList<DeploymentEvent> events { deployment(start), deployment(start + 1000), deployment(start - 0.001),
        deployment(start + 1000.001), deployment(start + 500, QStringLiteral("muted/repo")), deployment(start + 250) };
    const QList<PositionedMarker> markers = positionedMarkers(events, window, { QStringLiteral("muted/repo") });
    ASSERT_EQ(markers.size(), 3);
    EXPECT_EQ(markers[0].xFraction, 0);
    EXPECT_EQ(markers[1].xFraction, 1);
    EXPECT_EQ(markers[2].xFraction, 0.25);
    EXPECT_TRUE(positionedMarkers({}, window, {}).isEmpty());
    // A window shorter than a second counts as one second.
    EXPECT_EQ(positionedMarkers({ deployment(start) }, { start, start }, {}).first().xFraction, 0);
}

TEST(DeployMarkers, PointerSelectsTheNearestDotWithinTheSnapDistance)
{
    const ChartWindow window { start, start + 1000 };
    const QList<PositionedMarker> markers = positionedMarkers(
        { deployment(start + 500, QStringLiteral("a")), deployment(start + 500, QStringLiteral("b")),
            deployment(start + 900) },
        window, {});
    // The insets are 60 on the left and 16 on the right: 476 - 76 = 400.
    const double plot = deployPlotWidth(476); // 400
    EXPECT_EQ(plot, 400);
    // An event halfway through the window has its dot at 60 + 200 = 260. Two events share that
    // place, and the first is chosen.
    EXPECT_EQ(nearestMarker(markers, 260 + 10, plot), 0); // exactly 10 px: selected, first of the tie
    EXPECT_FALSE(nearestMarker(markers, 260 + 10.5, plot));
    EXPECT_EQ(nearestMarker(markers, 60 + 360 - 3, plot), 2);
    EXPECT_FALSE(nearestMarker(markers, 60, 0));
    EXPECT_FALSE(nearestMarker({}, 60, plot));
    // The insets exceed this width; the result stops at 0 instead of going negative.
    EXPECT_EQ(deployPlotWidth(50), 0);
}

TEST(DeployMarkers, GuideLineMatchesTheStripsInsets)
{
    const ChartWindow window { start, start + 1000 };
    EXPECT_EQ(guideLineX(deployment(start), window, 476), 60);
    EXPECT_EQ(guideLineX(deployment(start + 1000), window, 476), 476 - 16);
    // A quarter of 400 px plus the left inset: 100 + 60 = 160.
    EXPECT_EQ(guideLineX(deployment(start + 250), window, 476), 160);
    EXPECT_FALSE(guideLineX(deployment(start + 1001), window, 476));
    EXPECT_FALSE(guideLineX(deployment(start - 1), window, 476));
    EXPECT_EQ(guideLineX(deployment(start), window, 30), 60); // no plot width
}

TEST(DeployMarkers, TooltipTexts)
{
    EXPECT_EQ(formatTags({}), QStringLiteral("\u2205"));
    EXPECT_EQ(formatTags({ QStringLiteral("1.4.2") }), QStringLiteral("1.4.2"));
    EXPECT_EQ(formatTags({ QStringLiteral("a"), QStringLiteral("b") }), QStringLiteral("[a, b]"));

    // An emoji of several code points (woman, joiner, laptop) is one character.
    const QString emoji = QStringLiteral("\U0001F469\u200D\U0001F4BB");
    const QString head = QStringLiteral("registry.example.com/team") + emoji; // 26 characters
    const QString fiftyTwo = head + QString(26, QLatin1Char('x'));
    // 52 characters is the longest text left whole. A longer one keeps 25 at each end around the
    // ellipsis, 51 in all.
    EXPECT_EQ(shortenedRepo(fiftyTwo), fiftyTwo);
    // The first 25 characters end just before the emoji, so it goes as a whole, together with the
    // y and one x.
    const QString fiftyThree = head + QStringLiteral("y") + QString(26, QLatin1Char('x'));
    EXPECT_EQ(shortenedRepo(fiftyThree),
        QStringLiteral("registry.example.com/team") + QStringLiteral("\u2026") + QString(25, QLatin1Char('x')));
    const QString emojiTail = QString(30, QLatin1Char('a')) + QString(23, QLatin1Char('b')) + emoji + emoji;
    // The emoji takes five UTF-16 units. The tail of 25 is 23 letters and two emoji, so counting
    // units would keep fewer letters.
    EXPECT_EQ(shortenedRepo(emojiTail),
        QString(25, QLatin1Char('a')) + QStringLiteral("\u2026") + QString(23, QLatin1Char('b')) + emoji + emoji);
    EXPECT_EQ(shortenedRepo(QString()), QString());

    const QStringList six { "a", "b", "c", "d", "e", "f" };
    EXPECT_EQ(visibleContainers(six).names, six.mid(0, 5));
    // Five names are shown and the sixth is only counted.
    EXPECT_EQ(visibleContainers(six).rest, 1);
    EXPECT_EQ(visibleContainers(six.mid(0, 5)).rest, 0);
    EXPECT_TRUE(visibleContainers({}).names.isEmpty());
}

TEST(DeployHoverState, SignalsOnlyRealChangesAndComparesIds)
{
    DeployHoverState state;
    QSignalSpy changed(&state, &DeployHoverState::changed);
    const DeploymentEvent event = deployment(start);
    state.set(event, 120);
    state.set(event, 120);
    // The second call passed the same event and position and therefore sent no signal.
    EXPECT_EQ(changed.count(), 1);
    DeploymentEvent sameId = event;
    sameId.tagsTo = QStringList { QStringLiteral("2") };
    // The copy differs in its tags but keeps the id. An event built separately, as on the next
    // check, is a different one.
    EXPECT_TRUE(state.isHovered(sameId));
    EXPECT_FALSE(state.isHovered(deployment(start + 1)));
    state.clear();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(state.event());
}

TEST(DeployMarkers, DotLookFollowsTheHoverProgress)
{
    struct Case {
        double progress;
        double diameter;
        double opacity;
    };
    // The look runs linearly from 6 px and 0.6 to 8 px and 1, so 0.5 gives 7 px and 0.8. Progress
    // outside 0 to 1 is held at the nearer end, and NaN counts as 0.
    for (const Case& c : { Case { 0, 6, 0.6 }, Case { 0.5, 7, 0.8 }, Case { 1, 8, 1 }, Case { -1, 6, 0.6 }, Case { 2, 8, 1 },
             Case { std::nan(""), 6, 0.6 } }) {
        const DeployDotLook look = deployDotLook(c.progress);
        EXPECT_DOUBLE_EQ(look.diameter, c.diameter) << c.progress;
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << c.progress;
    }
}
