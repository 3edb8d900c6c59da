#pragma once

// Builds chart series and their raw runs from the samples that have a value
// for them, fed in sample order. A run is closed (and reduced) when an
// averaged sample comes, when a sample without a value came in between (the
// feed skipped an index) or when a recorded gap lies between two neighbouring
// samples. Feeding by index lets compute build hundreds of container series
// in one pass over the samples.
//
// Series that always come from the same samples (a container's CPU and
// memory, a disk's used and total space) are built together: one run state
// and count for all of them, a list of points each.
//
// The points are written into storage the caller sized beforehand (compute
// counts first and hands out slices of one block), so building never grows a
// list; a run is a stretch of that storage, reduced when it closes.

#include "ui/charts/data/ChartTypes.h"
#include "ui/charts/data/Downsampling.h"

#include <array>
#include <new>
#include <vector>

// Per filtered sample: whether a recorded gap lies wholly between it and the
// sample before. Neighbours are the only pairs a run ever joins.
std::vector<char> gapsBeforeSamples(const QList<double>& dates, const QList<DataGap>& gaps);

template<size_t Count>
class SeriesGroupBuilder {
public:
    // storage[k] holds room for every point series k will get; it need not
    // hold points yet (add constructs them in place).
    SeriesGroupBuilder(const std::vector<char>* gapBefore, const std::array<ChartPoint*, Count>& storage)
        : m_gapBefore(gapBefore), m_points(storage)
    {
    }

    // The sample at position index of the filtered samples has these values.
    // Inline: compute calls it for every value of every sample.
    void add(qsizetype index, double date, const std::array<double, Count>& values, bool averaged)
    {
        if (averaged) {
            closeRun();
        } else {
            // A skipped index is a sample without a value, which ends the run.
            if (m_runStart >= 0 && (m_lastIndex != index - 1 || (*m_gapBefore)[size_t(index)]))
                closeRun();
            if (m_runStart < 0)
                m_runStart = m_size;
        }
        // The storage is uninitialised: each point begins its life here.
        for (size_t k = 0; k < Count; ++k)
            new (m_points[k] + m_size) ChartPoint { date, values[k] };
        ++m_size;
        m_lastIndex = index;
    }

    bool isEmpty() const { return m_size == 0; }

    // Closes the open run; series k reduced, and its reduced runs.
    void finish(size_t k, QList<ChartPoint>* series, QList<ChartRun>* runs)
    {
        closeRun();
        *series = downsampleLTTB(m_points[k], m_size, chartPointBudget);
        *runs = std::move(m_runs[k]);
        m_runs[k] = {};
    }

private:
    void closeRun()
    {
        if (m_runStart < 0)
            return;
        for (size_t k = 0; k < Count; ++k)
            m_runs[k].append(downsampleLTTB(m_points[k] + m_runStart, m_size - m_runStart, chartPointBudget));
        m_runStart = -1;
    }

    const std::vector<char>* m_gapBefore;
    std::array<ChartPoint*, Count> m_points;
    qsizetype m_size = 0;
    qsizetype m_runStart = -1; // first point of the open run
    std::array<QList<ChartRun>, Count> m_runs;
    qsizetype m_lastIndex = -1;
};

using SeriesBuilder = SeriesGroupBuilder<1>;
using SeriesPairBuilder = SeriesGroupBuilder<2>;
