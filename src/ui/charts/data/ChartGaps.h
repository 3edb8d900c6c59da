#pragma once

// Questions about recorded gaps, asked per point while series are built and
// split into lines. Gap lists are sorted ascending by start, so a binary
// search finds the few gaps that can lie between two neighbouring points.

#include "ui/charts/data/ChartTypes.h"

// Whether some gap lies entirely within [from, to] (bounds included): its
// start at or after from and its end at or before to.
bool hasGapBetween(const QList<DataGap>& gaps, double from, double to);

// Whether the date lies within some gap (bounds included).
bool isInsideGap(const QList<DataGap>& gaps, double date);
