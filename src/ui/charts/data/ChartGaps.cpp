#include "ui/charts/data/ChartGaps.h"

#include <algorithm>

bool hasGapBetween(const QList<DataGap>& gaps, double from, double to)
{
    auto gap = std::lower_bound(gaps.cbegin(), gaps.cend(), from,
        [](const DataGap& g, double date) { return g.start < date; });
    // A gap starting at or after `to` ends after it: only starts in [from, to) qualify.
    for (; gap != gaps.cend() && gap->start < to; ++gap)
        if (gap->end <= to)
            return true;
    return false;
}

bool isInsideGap(const QList<DataGap>& gaps, double date)
{
    // Once per hover update: a plain scan, exact whatever the overlap.
    return std::any_of(gaps.cbegin(), gaps.cend(),
        [date](const DataGap& g) { return g.start <= date && date <= g.end; });
}
