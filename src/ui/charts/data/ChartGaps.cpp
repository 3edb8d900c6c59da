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

std::vector<char> gapsBeforeSamples(const QList<double>& dates, const QList<DataGap>& gaps)
{
    std::vector<char> before(size_t(dates.size()), 0);
    // hasGapBetween for each pair of neighbours, in one walk: the dates
    // ascend, so the first gap starting at or after the earlier one only
    // moves on.
    auto gap = gaps.cbegin();
    for (qsizetype i = 1; i < dates.size() && gap != gaps.cend(); ++i) {
        const double from = dates[i - 1];
        const double to = dates[i];
        while (gap != gaps.cend() && gap->start < from)
            ++gap;
        for (auto g = gap; g != gaps.cend() && g->start < to; ++g) {
            if (g->end <= to) {
                before[size_t(i)] = 1;
                break;
            }
        }
    }
    return before;
}
