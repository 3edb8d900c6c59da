#pragma once

// What a screen reader hears of the charts, apart from any widget: a chart
// card's summary (the window it shows and each series' latest value in it,
// or that it has none), a deployment marker strip's name, the text of one
// marker (what its tooltip card shows, in the card's order) and the order
// the keyboard visits the markers in.

#include "ui/charts/TimeSeriesChartInputs.h"
#include "ui/charts/data/DeployMarkers.h"

class ChartDateText;

// "10:05 to 11:05, latest at 11:04: CPU % 12.3%", with one value per
// series that has a point in the window, formatted as the hover tooltip
// formats it; "…, no data" when none has, "…, loading" while the card shows
// its loading pill. Windows longer than a day name the day too.
QString chartSummary(const TimeSeriesChartInputs& inputs, const ChartDateText& dates);

// "Deployments under CPU Usage".
QString deployStripName(const QString& chartTitle);

// "Deployment, 45 min. ago, Dec 18, 2026, 9:15:00 AM, ghcr.io/acme/web,
// 1.4.1 → 1.4.2, containers web-1, web-2": the tooltip card's texts (the
// repository shortened, at most five containers and "+N more").
QString deployMarkerText(const DeploymentEvent& event, double now, const ChartDateText& dates);

// Indexes into markers from the earliest to the latest place in the window;
// markers on the same spot keep their order.
QList<qsizetype> markersInKeyboardOrder(const QList<PositionedMarker>& markers);
