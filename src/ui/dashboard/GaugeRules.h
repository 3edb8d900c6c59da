#pragma once

// The rules of the ring and bar gauges, as plain functions: the threshold
// level of a value, the ring's geometry and centre figure, the bar's fill and
// its amount text. Every figure is formatted in the C locale.
//
// Threshold rule: at or above critical is critical, else at or above warning
// is warning, else ok; a value that is not a number reaches no threshold.
// The gauges draw the levels in the theme's status colours; the dashboard's
// rows in the system's red, orange and green.

#include "ui/shell/ThemeColors.h"

#include <QString>

enum class ThresholdLevel { ok, warning, critical };

ThresholdLevel thresholdLevel(double value, double warningThreshold, double criticalThreshold);
// statusOK, statusWarning, statusCritical.
ThemeColor statusColorName(ThresholdLevel level);
// green, orange, red.
ThemeColor systemColorName(ThresholdLevel level);

// --- Ring ------------------------------------------------------------------
// max(diameter / 11, 4).
double ringLineWidth(double diameter);
// The value as a fraction of 100, limited to 0 ... 1; 0 for a value that is
// not a number.
double ringFillFraction(double value);
// "<0.1%" above 0 and under 0.1, else "%.1f%%"; "—" for a value that is not
// finite.
QString ringFigureText(double value);
// diameter × 0.22.
double ringFigurePixelSize(double diameter);

// --- Bar -------------------------------------------------------------------
// value / maxValue × 100 when maxValue is above 0, else 0.
double barPercent(double value, double maxValue);
// The percent as a fraction, at most 1 and at least 0; 0 for one that is not
// a number.
double barFillFraction(double value, double maxValue);
// "512.0M / 20.0G" for the unit "GB" exactly; else "512.0 / 2048.0 MB".
QString barAmountText(double value, double maxValue, const QString& unit);
