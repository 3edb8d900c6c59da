#include "ui/detail/DeployTooltipPlacement.h"

#include <algorithm>
#include <cmath>

QPointF deployTooltipTopLeft(double viewWidth, double viewHeight, double fraction, std::optional<double> anchorY,
    double tooltipHeight)
{
    constexpr double margin = 12;
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    const double marker = 96 + f * std::max(0.0, viewWidth - 40 - 32 - 60 - 16);
    const double x = std::min(std::max(marker - deployTooltipWidth / 2, margin),
        std::max(margin, viewWidth - deployTooltipWidth - margin));
    double y = margin;
    if (anchorY)
        y = std::min(std::max(*anchorY - tooltipHeight - 8, margin), std::max(margin, viewHeight - tooltipHeight - margin));
    return { x, y };
}
