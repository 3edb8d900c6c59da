/*
 * Turns the list of recorded gaps into one flag per sample, which run building reads by index.
 */
#include "ui/charts/data/SeriesBuilder.h"

#include "ui/charts/data/ChartGaps.h"

std::vector<char> gapsBeforeSamples(const QList<double>& dates, const QList<DataGap>& gaps)
{
    std::vector<char> before(size_t(dates.size()), 0);
    if (gaps.isEmpty())
        return before;
    // The first sample has no predecessor, so its flag stays 0.
    for (qsizetype i = 1; i < dates.size(); ++i)
        before[size_t(i)] = hasGapBetween(gaps, dates[i - 1], dates[i]);
    return before;
}
