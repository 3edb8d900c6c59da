/*
 * Centres the card on the dot and sets it above the strip, then clamps both coordinates into the
 * view.
 */
#include "ui/detail/DeployTooltipPlacement.h"

#include <algorithm>
#include <cmath>

QPointF deployTooltipTopLeftAt(double viewWidth, double viewHeight, double markerX, std::optional<double> anchorY,
    double tooltipHeight)
{
    constexpr double margin = 12;
    const double marker = std::isfinite(markerX) ? markerX : margin + deployTooltipWidth / 2;
    // In an 800 wide view x stays within 12 and 508: a dot at 100 gives -40, so 12, and one at 700
    // gives 560, so 508. Under 304 wide the upper limit becomes 12 and the left margin wins.
    const double x = std::min(std::max(marker - deployTooltipWidth / 2, margin),
        std::max(margin, viewWidth - deployTooltipWidth - margin));
    double y = margin;
    if (anchorY)
        y = std::min(std::max(*anchorY - tooltipHeight - 8, margin), std::max(margin, viewHeight - tooltipHeight - margin));
    return { x, y };
}

double estimatedDeployMarkerX(double viewWidth, double fraction)
{
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return 96 + f * std::max(0.0, viewWidth - 40 - 32 - 60 - 16);
}

QPointF deployTooltipTopLeft(double viewWidth, double viewHeight, double fraction, std::optional<double> anchorY,
    double tooltipHeight)
{
    return deployTooltipTopLeftAt(viewWidth, viewHeight, estimatedDeployMarkerX(viewWidth, fraction), anchorY,
        tooltipHeight);
}
