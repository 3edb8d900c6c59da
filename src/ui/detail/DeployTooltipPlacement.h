#pragma once

// Where the deployment tooltip card goes over a server's detail view: 280
// wide, centred on the hovered dot, its bottom 8 above the hovered strip's
// top (top 12 without a strip), and kept at least 12 inside the view. The
// card's own height places it, so that it sits right over the hovered dot
// rather than an assumed height above it.
//
// The dot's real x comes from the strip that was hovered; without it the x
// is estimated from the event's place in the window over a plot that starts
// 96 from the view's leading edge and ends 40 + 32 + 16 before its trailing
// one.

#include <QPointF>

#include <optional>

// The card's top-left corner for a dot at `markerX` (view coordinates).
QPointF deployTooltipTopLeftAt(double viewWidth, double viewHeight, double markerX, std::optional<double> anchorY,
    double tooltipHeight);

// `fraction`: the event's place in the chart window, 0…1 (clamped here).
double estimatedDeployMarkerX(double viewWidth, double fraction);

QPointF deployTooltipTopLeft(double viewWidth, double viewHeight, double fraction, std::optional<double> anchorY,
    double tooltipHeight);

inline constexpr double deployTooltipWidth = 280;
