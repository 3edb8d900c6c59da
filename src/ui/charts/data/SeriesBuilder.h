#pragma once

// Builds one chart series and its raw runs from the samples that have a value
// for it, fed in sample order. A run is closed (and reduced) when an averaged
// sample comes, when a sample without a value came in between (the feed
// skipped an index) or when a recorded gap lies between two neighbouring
// samples. Feeding by index lets compute build hundreds of container series
// in one pass over the samples.
//
// The points are written into storage the caller sized beforehand (compute
// counts first and hands out slices of one block), so building never grows a
// list; a run is a stretch of that storage, reduced when it closes.

#include "ui/charts/data/ChartTypes.h"

#include <vector>

// Per filtered sample: whether a recorded gap lies wholly between it and the
// sample before. Neighbours are the only pairs a run ever joins.
std::vector<char> gapsBeforeSamples(const QList<double>& dates, const QList<DataGap>& gaps);

class SeriesBuilder {
public:
    // storage holds room for every point this series will get; it need not
    // hold points yet (add constructs them in place).
    SeriesBuilder(const std::vector<char>* gapBefore, ChartPoint* storage)
        : m_gapBefore(gapBefore), m_points(storage)
    {
    }

    // The sample at position index of the filtered samples has this value.
    void add(qsizetype index, double date, double value, bool averaged);

    bool isEmpty() const { return m_size == 0; }

    // Position of the last sample added, -1 before any.
    qsizetype lastIndex() const { return m_lastIndex; }

    // Closes the open run; the reduced series and runs.
    void finish(QList<ChartPoint>* series, QList<ChartRun>* runs);

private:
    void closeRun();

    const std::vector<char>* m_gapBefore;
    ChartPoint* m_points;
    qsizetype m_size = 0;
    qsizetype m_runStart = -1; // first point of the open run
    QList<ChartRun> m_runs;
    qsizetype m_lastIndex = -1;
};
