/*
 * Holds the gauges' arithmetic and wording: threshold levels and their colours, line widths, fill
 * fractions and figure texts. The functions keep no state, and each result depends only on the
 * arguments.
 */
#include "ui/dashboard/GaugeRules.h"

#include "model/Numbers.h"
#include "model/SizeText.h"

#include <algorithm>
#include <cmath>

// Both limits are inclusive, and critical is tested first: with limits 70 and 90, a value of 90 is
// critical and 89.9 a warning.
ThresholdLevel thresholdLevel(double value, double warningThreshold, double criticalThreshold)
{
    // Comparisons with NaN are false, so a value that is not a number stays ok.
    if (value >= criticalThreshold)
        return ThresholdLevel::critical;
    if (value >= warningThreshold)
        return ThresholdLevel::warning;
    return ThresholdLevel::ok;
}

ThemeColor statusColorName(ThresholdLevel level)
{
    switch (level) {
    case ThresholdLevel::ok: return ThemeColor::statusOK;
    case ThresholdLevel::warning: return ThemeColor::statusWarning;
    case ThresholdLevel::critical: return ThemeColor::statusCritical;
    }
    // Reached only by a value outside the enumerators.
    return ThemeColor::statusOK;
}

ThemeColor systemColorName(ThresholdLevel level)
{
    switch (level) {
    case ThresholdLevel::ok: return ThemeColor::green;
    case ThresholdLevel::warning: return ThemeColor::orange;
    case ThresholdLevel::critical: return ThemeColor::red;
    }
    return ThemeColor::green;
}

double ringLineWidth(double diameter)
{
    // A diameter of 110 gives 10; below 44 the minimum of 4 applies.
    return std::max(diameter / 11.0, 4.0);
}

double ringFillFraction(double value)
{
    if (std::isnan(value))
        return 0;
    // Only the fill is limited: 130 fills the ring, while ringFigureText() still prints "130.0%".
    return std::clamp(value / 100.0, 0.0, 1.0);
}

QString ringFigureText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("—");
    // Without this case 0.04 would print as "0.0%", as if nothing were used.
    if (value > 0 && value < 0.1)
        return QStringLiteral("<0.1%");
    return numbers::format("%.1f%%", value);
}

double ringFigurePixelSize(double diameter)
{
    return diameter * 0.22;
}

double barPercent(double value, double maxValue)
{
    // A maximum of zero, below zero or NaN gives 0 instead of a division. The result may exceed
    // 100; barFillFraction() limits it.
    return maxValue > 0 ? value / maxValue * 100.0 : 0.0;
}

double barFillFraction(double value, double maxValue)
{
    const double fraction = barPercent(value, maxValue) / 100.0;
    if (std::isnan(fraction))
        return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

QString barAmountText(double value, double maxValue, const QString& unit)
{
    if (unit == QLatin1String("GB"))
        return formatGigabytes(value) + QStringLiteral(" / ") + formatGigabytes(maxValue);
    // For example, 1.5 of 4 with unit "MB" gives "1.5 / 4.0 MB".
    return numbers::format("%.1f", value) + QStringLiteral(" / ") + numbers::format("%.1f", maxValue)
        + QLatin1Char(' ') + unit;
}
