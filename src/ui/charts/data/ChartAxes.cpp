/*
 * Computes what the chart's axes show from plain numbers: the value range and its ticks, the time
 * labels and their positions, and the day boundaries with the labels that fit. The functions keep
 * no state and feed one another through their arguments: a range's bounds go into the tick search,
 * and a window's span picks a date format, whose estimated width then decides how many dates
 * survive thinning. Input that is not finite ends in a fallback, an empty list or a minimum count.
 */
#include "ui/charts/data/ChartAxes.h"

#include "model/Numbers.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr ValueRange fallbackRange { 0, 110 };

bool isSound(ValueRange range)
{
    return std::isfinite(range.lower) && std::isfinite(range.upper) && range.span() > 0;
}

} // namespace

ValueRange effectiveYRange(const std::optional<ValueRange>& fixed, const QList<ChartSeries>& series)
{
    // A fixed range that is not sound does not fall through to the data; it gives the fallback at
    // once.
    if (fixed)
        return isSound(*fixed) ? *fixed : fallbackRange;
    bool any = false;
    double highest = 0;
    auto take = [&](double v) {
        if (!std::isfinite(v))
            return;
        // The first finite value replaces the initial 0, so for all-negative data highest stays
        // negative.
        highest = any ? std::max(highest, v) : v;
        any = true;
    };
    for (const ChartSeries& s : series) {
        for (const ChartPoint& p : s.data)
            take(p.value);
        if (s.rawSegments)
            for (const ChartRun& run : *s.rawSegments)
                for (const ChartPoint& p : run)
                    take(p.value);
        for (const RetainedChartPoint& b : s.band) {
            take(b.low);
            take(b.high);
        }
    }
    if (!any)
        return fallbackRange;
    // The headroom is a tenth, but at least 1: a highest of 50 gives 0 to 55, and 4 gives 0 to 5.
    // A highest of -5 gives an upper bound of -4, which is not sound, so the fallback is used.
    const ValueRange range { 0, highest + std::max(1.0, highest * 0.1) };
    return isSound(range) ? range : fallbackRange;
}

QList<double> niceTicks(double lower, double upper)
{
    if (!std::isfinite(lower) || !std::isfinite(upper))
        return {};
    // For 0 to 110, rough is 27.5, magnitude 10 and n 2.75, so the step is 50 and the ticks are 0,
    // 50 and 100. The 0.001 floor keeps the logarithm finite when the range is empty or reversed.
    const double rough = (upper - lower) * 0.25;
    const double magnitude = std::pow(10.0, std::floor(std::log10(std::max(0.001, rough))));
    const double n = rough / magnitude;
    const double step = n <= 1 ? magnitude : n <= 2 ? 2 * magnitude : n <= 5 ? 5 * magnitude : 10 * magnitude;
    QList<double> ticks;
    // A step lost against a huge lower bound would never advance: bounded.
    for (double v = std::floor(lower / step) * step; v <= upper && ticks.size() < 1000; v += step) {
        // The walk starts at a multiple that may lie under lower: with lower 30 and step 20 it
        // starts at 20, and the first tick kept is 40.
        if (v >= lower)
            ticks.append(v);
        if (v + step == v)
            break;
    }
    return ticks;
}

QString formatAxisValue(double value, const QString& unit)
{
    const bool whole = std::round(value) == value;
    if (unit == QLatin1String("%"))
        return whole ? numbers::format("%.0f%%", std::trunc(value)) : numbers::format("%.1f%%", value);
    if (value >= 1000 || whole)
        return numbers::format("%.0f", value);
    return numbers::format("%.1f", value);
}

bool usesShortTimeLabels(double span)
{
    return span <= 86400;
}

QList<TimeTick> timeTicks(ChartWindow window, double plotWidth, const ChartSizes& sizes)
{
    const double slotCount = plotWidth / sizes.timeLabelSlotWidth;
    // The minimum of 2 keeps count - 1 from being zero in the division below. The cap is applied
    // before the cast so that a huge quotient still fits the integer.
    qsizetype count = std::isfinite(slotCount) && slotCount >= 3 ? qsizetype(std::min(slotCount, 1000.0)) : 2;
    const double span = window.span();
    // The lengths of "HH:mm" and "MM/dd HH:mm".
    const double characters = usesShortTimeLabels(span) ? 5 : 11;
    const double half = characters * sizes.timeLabelCharacterWidth * 0.5;
    QList<TimeTick> ticks;
    ticks.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const double fraction = double(i) / double(count - 1);
        double x = fraction * plotWidth;
        // Just the position moves at the two ends; the date stays that of the window's edge.
        if (i == 0)
            x = std::min(half, plotWidth - half);
        else if (i == count - 1)
            x = std::max(half, plotWidth - half);
        ticks.append({ window.start + span * fraction, x });
    }
    return ticks;
}

QList<double> midnightsInWindow(ChartWindow window, const QTimeZone& zone)
{
    QList<double> midnights;
    const std::optional<qint64> startMs = numbers::toInteger(std::floor(window.start * 1000));
    if (!startMs || !std::isfinite(window.end))
        return midnights;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(*startMs, zone);
    // Charts span days, not decades: a nonsense window stops after ~13 years.
    for (QDate day = start.date().addDays(1); day.isValid() && midnights.size() < 5000; day = day.addDays(1)) {
        // Asking the zone for the day's start, rather than adding 86400 seconds, stays right where
        // a clock change makes the day shorter or longer or skips midnight itself.
        const double midnight = chartSeconds(day.startOfDay(zone));
        // A midnight exactly at the window's end is still listed.
        if (midnight > window.end)
            break;
        midnights.append(midnight);
    }
    return midnights;
}

AdaptiveDateFormat adaptiveDateFormat(double span)
{
    // Both limits are inclusive: 604800 seconds are 7 days and 5184000 are 60.
    if (span <= 604800)
        return AdaptiveDateFormat::full;
    if (span <= 5184000)
        return AdaptiveDateFormat::compact;
    return AdaptiveDateFormat::monthYear;
}

double dayLabelWidth(AdaptiveDateFormat format, double multiplier)
{
    switch (format) {
    case AdaptiveDateFormat::full: return 70 * multiplier;
    case AdaptiveDateFormat::compact: return 42 * multiplier;
    case AdaptiveDateFormat::monthYear: return 54 * multiplier;
    }
    return 70 * multiplier;
}

QList<double> thinLabels(const QList<double>& dates, double plotWidth, double labelWidth)
{
    if (dates.isEmpty())
        return {};
    const double slotCount = plotWidth / (labelWidth + 6);
    qsizetype fit = std::isfinite(slotCount) && slotCount > 0 ? qsizetype(std::min(slotCount, 1e6)) : 0;
    // With room for fewer than two labels, one or two dates are kept anyway, and longer lists are
    // thinned as if two fitted.
    if (fit < 2) {
        if (dates.size() < 3)
            return dates;
        fit = 2;
    }
    if (fit >= dates.size())
        return dates;
    // Rounding the step up keeps the result within fit. A plot of 400 with labels of 70 gives 400
    // / 76, so fit is 5; 12 dates then give step 3 and keep indexes 0, 3, 6 and 9.
    const qsizetype step = (dates.size() + fit - 1) / fit;
    QList<double> kept;
    for (qsizetype i = 0; i < dates.size(); i += step)
        kept.append(dates[i]);
    return kept;
}
