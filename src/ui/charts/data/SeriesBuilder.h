#pragma once

// Builds one chart series and its raw runs from the samples that have a value
// for it, fed in sample order. A run is closed (and reduced) when an averaged
// sample comes, when a sample without a value came in between (the feed
// skipped an index) or when a recorded gap lies between two raw points.
// Feeding by index lets compute build hundreds of container series in one
// pass over the samples.

#include "ui/charts/data/ChartTypes.h"

class SeriesBuilder {
public:
    explicit SeriesBuilder(const QList<DataGap>* gaps) : m_gaps(gaps) {}

    // The sample at position index of the filtered samples has this value.
    void add(qsizetype index, double date, double value, bool averaged);

    // Position of the last sample added, -1 before any.
    qsizetype lastIndex() const { return m_lastIndex; }

    void reserve(qsizetype count) { m_points.reserve(count); }

    // Closes the open run; the reduced series and runs.
    void finish(QList<ChartPoint>* series, QList<ChartRun>* runs);

private:
    void closeRun();

    const QList<DataGap>* m_gaps;
    QList<ChartPoint> m_points;
    ChartRun m_run;
    QList<ChartRun> m_runs;
    qsizetype m_lastIndex = -1;
};
