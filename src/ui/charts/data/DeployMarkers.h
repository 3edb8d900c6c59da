#pragma once

// The rules of the deployment markers under a chart card, apart from any
// widget: which deployments show and where, which one the pointer selects,
// where the guide line over the card goes, and the texts of the tooltip card.
// Strip, guide line and tooltip share the card's plot insets.

#include "ui/charts/data/ChartTypes.h"

#include "model/DeploymentEvent.h"

#include <QSet>

// The card's plot lies this far from its leading and trailing edges, and
// (for the guide line) from its top and bottom.
inline constexpr double deployPlotLeadingInset = 60;
inline constexpr double deployPlotTrailingInset = 16;
inline constexpr double deployPlotTopInset = 26;
inline constexpr double deployPlotBottomInset = 52;
inline constexpr double deployStripHeight = 18;
inline constexpr double deployDotCentreY = 10;
inline constexpr double deploySnapDistance = 10;

struct PositionedMarker {
    DeploymentEvent event;
    double xFraction = 0; // 0 at the window's start, 1 at its end
};

// Events inside the window (bounds included) of repositories not muted, in
// event order. A window shorter than a second counts as one second.
QList<PositionedMarker> positionedMarkers(const QList<DeploymentEvent>& events, ChartWindow window,
    const QSet<QString>& mutedRepos);

// A dot's look at a hover progress from 0 (resting: 6 px at opacity 0.6) to 1
// (hovered: 8 px, opaque); a change of the hovered dot eases out over
// deployHoverSeconds.
struct DeployDotLook {
    double diameter = 6;
    double opacity = 0.6;
};
DeployDotLook deployDotLook(double hoverProgress);
inline constexpr double deployHoverSeconds = 0.12;

// Plot width of a strip or card of the given width; never negative.
double deployPlotWidth(double width);

// The marker nearest to pointer x within the snap distance (inclusive); the
// first in order wins ties. None when the plot has no width.
std::optional<qsizetype> nearestMarker(const QList<PositionedMarker>& markers, double x, double plotWidth,
    double snapDistance = deploySnapDistance);

// The guide line's x over a card of the given width, or none for an event
// outside the window.
std::optional<double> guideLineX(const DeploymentEvent& event, ChartWindow window, double cardWidth);

// "∅" for no tags, the tag for one, "[a, b]" for several.
QString formatTags(const QStringList& tags);

// Up to 52 user-perceived characters unchanged; longer: the first 25, "…" and
// the last 25.
QString shortenedRepo(const QString& repo);

struct VisibleContainers {
    QStringList names; // at most five
    qsizetype rest = 0;
};
VisibleContainers visibleContainers(const QStringList& names);
