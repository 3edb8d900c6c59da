#pragma once

// Where the deployment tooltip card goes over a server's detail view, from
// fixed sizes rather than measurements: the card is taken as 280 × 200,
// centred on the marker's estimated x (the plot starts 96 from the view's
// leading edge and ends 40 + 32 + 16 before its trailing one), 8 above the
// hovered strip's top, and kept at least 12 inside the view.

#include <QPointF>

#include <optional>

// `fraction`: the event's place in the chart window, 0…1 (clamped here).
QPointF deployTooltipTopLeft(double viewWidth, double viewHeight, double fraction, std::optional<double> anchorY);

inline constexpr double deployTooltipWidth = 280;
