/*
 * Maps deployment times to places on the plot and prepares the tooltip's texts, keeping no state
 * between calls. positionedMarkers yields fractions of the window, nearestMarker turns them into
 * pixels to compare with the pointer, and guideLineX does the whole mapping for one event. Both
 * paths need the same leading inset and one-second minimum span, or the line would miss its dot.
 */
#include "ui/charts/data/DeployMarkers.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double secondsOf(const QDateTime& date)
{
    return chartSeconds(date);
}

} // namespace

QList<PositionedMarker> positionedMarkers(const QList<DeploymentEvent>& events, ChartWindow window,
    const QSet<QString>& mutedRepos)
{
    QList<PositionedMarker> markers;
    if (events.isEmpty())
        return markers;
    // Avoids dividing by zero for an empty window; an event 0.25 s into a 0.5 s window gets 0.25.
    const double span = std::max(window.span(), 1.0);
    for (const DeploymentEvent& event : events) {
        if (!mutedRepos.isEmpty() && mutedRepos.contains(event.imageRepo))
            continue;
        const double t = secondsOf(event.timestamp);
        // Written as a negated range test so that a NaN bound rejects the event.
        if (!(window.start <= t && t <= window.end))
            continue;
        markers.append({ event, (t - window.start) / span });
    }
    return markers;
}

DeployDotLook deployDotLook(double hoverProgress)
{
    const double p = std::isfinite(hoverProgress) ? std::clamp(hoverProgress, 0.0, 1.0) : 0.0;
    return { 6 + 2 * p, 0.6 + 0.4 * p };
}

double deployPlotWidth(double width)
{
    return std::max(0.0, width - deployPlotLeadingInset - deployPlotTrailingInset);
}

std::optional<qsizetype> nearestMarker(const QList<PositionedMarker>& markers, double x, double plotWidth,
    double snapDistance)
{
    if (!(plotWidth > 0) || markers.isEmpty())
        return std::nullopt;
    // A NaN distance is never smaller, so it cannot win, and without a winner the snap test below
    // fails.
    double best = std::numeric_limits<double>::max();
    qsizetype bestIndex = 0;
    for (qsizetype i = 0; i < markers.size(); ++i) {
        const double d = std::abs(deployPlotLeadingInset + markers[i].xFraction * plotWidth - x);
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    if (best <= snapDistance)
        return bestIndex;
    return std::nullopt;
}

std::optional<double> guideLineX(const DeploymentEvent& event, ChartWindow window, double cardWidth)
{
    const double t = secondsOf(event.timestamp);
    if (!(window.start <= t && t <= window.end))
        return std::nullopt;
    // A card 476 wide has a plot of 400, so an event halfway through the window lies at 60 + 200 =
    // 260.
    return deployPlotLeadingInset + (t - window.start) / std::max(window.span(), 1.0) * deployPlotWidth(cardWidth);
}

QString formatTags(const QStringList& tags)
{
    if (tags.isEmpty())
        return QStringLiteral("\u2205");
    if (tags.size() == 1)
        return tags.first();
    return QLatin1Char('[') + tags.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString shortenedRepo(const QString& repo)
{
    // Boundaries of user-perceived characters: an emoji with its modifiers is one.
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, repo);
    for (qsizetype b = finder.toNextBoundary(); b != -1; b = finder.toNextBoundary())
        boundaries.append(b);
    const qsizetype characters = boundaries.size();
    if (characters < 53)
        return repo;
    const qsizetype headEnd = boundaries[24];                  // after 25 characters
    // Each boundary is the end of a character. With 60 characters, index 34 is the end of the
    // 35th, so the tail holds characters 36 to 60.
    const qsizetype tailStart = boundaries[characters - 26];   // before the last 25
    return repo.left(headEnd) + QStringLiteral("\u2026") + repo.mid(tailStart);
}

VisibleContainers visibleContainers(const QStringList& names)
{
    if (names.size() > 5)
        return { names.mid(0, 5), names.size() - 5 };
    return { names, 0 };
}
