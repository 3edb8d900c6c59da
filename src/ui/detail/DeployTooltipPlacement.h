#pragma once

// Where the deployment tooltip card goes over a server's detail view: 280
// wide, centred on the marker's estimated x (the plot starts 96 from the
// view's leading edge and ends 40 + 32 + 16 before its trailing one), its
// bottom 8 above the hovered strip's top (top 12 without a strip), and kept
// at least 12 inside the view. The card's own height places it, so that it
// sits right over the hovered dot rather than an assumed height above it.

#include <QPointF>

#include <optional>

// `fraction`: the event's place in the chart window, 0…1 (clamped here).
QPointF deployTooltipTopLeft(double viewWidth, double viewHeight, double fraction, std::optional<double> anchorY,
    double tooltipHeight);

inline constexpr double deployTooltipWidth = 280;
