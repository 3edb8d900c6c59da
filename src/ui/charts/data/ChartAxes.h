#pragma once

// The rules of the chart card's axes, apart from any widget: the automatic
// value range, the y ticks and their texts, where the x-axis time labels go,
// the local midnights of a window and which day labels fit.

#include "ui/charts/data/ChartSizes.h"
#include "ui/charts/data/ChartTypes.h"

#include <QTimeZone>

// The fixed range when given and sound; otherwise 0 ... max + max(1, max / 10)
// over every finite value (data, raw runs, band lows and highs). No finite
// value, or a range that is empty, reversed or not finite: 0 ... 110.
ValueRange effectiveYRange(const std::optional<ValueRange>& fixed, const QList<ChartSeries>& series);

// About four intervals of 1, 2 or 5 times a power of ten, from the step's
// multiple at or below lower up to upper, accumulated by repeated addition
// (0 ... 0.33 gives 0.30000000000000004). Empty for a non-finite range.
QList<double> niceTicks(double lower, double upper);

// "%": a whole tick as its integer with "%" ("50%"), another with one decimal
// ("0.5%"). Otherwise "%.0f" for whole values and values of 1000 or more,
// "%.1f" for the rest. Never a unit text.
QString formatAxisValue(double value, const QString& unit);

// One x-axis time label: its date and the x of its centre in the plot.
struct TimeTick {
    double date = 0;
    double x = 0;
};

// One label per slot width (at least two), spread from the window's start to
// its end; the first and last are pulled in so their text stays inside.
QList<TimeTick> timeTicks(ChartWindow window, double plotWidth, const ChartSizes& sizes);

// Windows of up to a day show "HH:mm", longer ones "MM/dd HH:mm".
bool usesShortTimeLabels(double span);

// The start of every day after the window's first one, up to its end, in the
// zone's calendar; a window starting at midnight does not list that midnight.
// Days of 23 and 25 hours are right: each step takes the next day's start.
QList<double> midnightsInWindow(ChartWindow window, const QTimeZone& zone);

enum class AdaptiveDateFormat { full, compact, monthYear };

// Up to 7 days: the medium date; up to 60 days: "MMM d"; longer: "MMM yyyy".
AdaptiveDateFormat adaptiveDateFormat(double span);
// Estimated width of one day label of that format.
double dayLabelWidth(AdaptiveDateFormat format, double multiplier);

// The dates whose labels of the estimated width fit the plot: every step-th
// one, the first always kept; fewer than three are always all kept.
QList<double> thinLabels(const QList<double>& dates, double plotWidth, double labelWidth);
