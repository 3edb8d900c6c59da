#pragma once

// Questions about recorded gaps, asked per point while series are built and
// split into lines. Gap lists are sorted ascending by start, so a binary
// search finds the few gaps that can lie between two neighbouring points.

#include "ui/charts/data/ChartTypes.h"

#include <vector>

// Whether some gap lies entirely within [from, to] (bounds included): its
// start at or after from and its end at or before to.
bool hasGapBetween(const QList<DataGap>& gaps, double from, double to);

// Whether the date lies within some gap (bounds included).
bool isInsideGap(const QList<DataGap>& gaps, double date);

// Per date: whether a gap lies wholly between it and the date before.
// Neighbours are the only pairs a run of samples ever joins.
std::vector<char> gapsBeforeSamples(const QList<double>& dates, const QList<DataGap>& gaps);
