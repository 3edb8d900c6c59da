#pragma once

// Largest-Triangle-Three-Buckets: reduces a series to a fixed number of
// points while keeping its visible shape. The first and last point stay; the
// points between are cut into equal buckets, and each bucket keeps the point
// that spans the largest triangle with the point kept before it and the
// average of the next bucket. The chart data passes every series and raw run
// through it, so no chart draws more than chartPointBudget points per line.

#include "ui/charts/data/ChartTypes.h"

inline constexpr int chartPointBudget = 500;

// The input unchanged when threshold < 3 or threshold >= its size; otherwise
// exactly threshold points copied from it. Linear in the input's size.
QList<ChartPoint> downsampleLTTB(const QList<ChartPoint>& points, int threshold);
// The same over count points at points, always copied into a new list.
QList<ChartPoint> downsampleLTTB(const ChartPoint* points, qsizetype count, int threshold);
