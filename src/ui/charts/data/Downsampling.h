#pragma once

// Largest-Triangle-Three-Buckets: reduces a series to a fixed number of
// points while keeping its visible shape. The first and last point stay; the
// points between are cut into equal buckets, and each bucket keeps the point
// that spans the largest triangle with the point kept before it and the
// average of the next bucket. The chart data passes every series and raw run
// through it, so no chart draws more than chartPointBudget points per line.

#include "ui/charts/data/ChartTypes.h"

#include <array>

inline constexpr int chartPointBudget = 500;

// The input unchanged when threshold < 3 or threshold >= its size; otherwise
// exactly threshold points copied from it. Linear in the input's size.
QList<ChartPoint> downsampleLTTB(const QList<ChartPoint>& points, int threshold);

// Series that share their dates (series k has values[k][i] at dates[i]),
// each reduced as above, always into new lists. Each bucket's choice waits on
// the choice before it; the series' searches run side by side, so those
// waits overlap.
template<size_t Count>
std::array<QList<ChartPoint>, Count> downsampleLTTB(
    const double* dates, const std::array<const double*, Count>& values, qsizetype count, int threshold);

extern template std::array<QList<ChartPoint>, 1> downsampleLTTB<1>(
    const double*, const std::array<const double*, 1>&, qsizetype, int);
extern template std::array<QList<ChartPoint>, 2> downsampleLTTB<2>(
    const double*, const std::array<const double*, 2>&, qsizetype, int);
extern template std::array<QList<ChartPoint>, 3> downsampleLTTB<3>(
    const double*, const std::array<const double*, 3>&, qsizetype, int);
