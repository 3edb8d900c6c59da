#pragma once

// Builds chart series and their raw runs from the samples that have a value
// for them, fed in sample order. A run is closed (and reduced) when an
// averaged sample comes, when a sample without a value came in between (the
// feed skipped an index) or when a recorded gap lies between two neighbouring
// samples. Feeding by index lets compute build hundreds of container series
// in one pass over the samples.
//
// Series that always come from the same samples (a container's CPU and
// memory, a disk's used and total space) are built together: one run state,
// count and list of dates for all of them, a list of values each, reduced
// side by side.
//
// The dates and values are written into storage the caller sized beforehand
// (compute counts first and hands out slices of one block), so building
// never grows a list; a run is a stretch of that storage, reduced when it
// closes. Series with a value in every sample so far read the window's own
// dates: theirs are written only from the first sample without a value on.

#include "ui/charts/data/ChartTypes.h"
#include "ui/charts/data/Downsampling.h"

#include <algorithm>
#include <array>
#include <vector>

// Per filtered sample: whether a recorded gap lies wholly between it and the
// sample before. Neighbours are the only pairs a run ever joins.
std::vector<char> gapsBeforeSamples(const QList<double>& dates, const QList<DataGap>& gaps);

template<size_t Count>
class SeriesGroupBuilder {
public:
    // windowDates: the date of every filtered sample. Room for every date
    // and value the series will get: dates and each of values[k].
    SeriesGroupBuilder(const std::vector<char>* gapBefore, const double* windowDates, double* dates,
        const std::array<double*, Count>& values)
        : m_gapBefore(gapBefore->data()), m_windowDates(windowDates), m_dates(dates), m_values(values)
    {
    }

    // The sample at position index of the filtered samples has these values.
    // Inline: compute calls it for every value of every sample.
    void add(qsizetype index, double date, const std::array<double, Count>& values, bool averaged)
    {
        // Most samples go on with the open run. An averaged one ends it; a
        // skipped index (a sample without a value) or a recorded gap before
        // this one ends it and starts the next.
        if (averaged || m_runStart < 0 || m_lastIndex != index - 1 || m_gapBefore[index]) [[unlikely]] {
            closeRun();
            if (!averaged)
                m_runStart = m_size;
        }
        if (m_everySample && index != m_size) {
            // The first sample without a value: from here on the dates are
            // the series' own.
            std::copy(m_windowDates, m_windowDates + m_size, m_dates);
            m_everySample = false;
        }
        if (!m_everySample)
            m_dates[m_size] = date;
        for (size_t k = 0; k < Count; ++k)
            m_values[k][m_size] = values[k];
        ++m_size;
        m_lastIndex = index;
    }

    bool isEmpty() const { return m_size == 0; }

    // Closes the open run; each series k reduced into *series[k], its reduced
    // runs into *runs[k].
    void finish(const std::array<QList<ChartPoint>*, Count>& series, const std::array<QList<ChartRun>*, Count>& runs)
    {
        // One run of every point: the whole series is that run, reduced once.
        const bool oneRunOfAll = m_runStart == 0 && m_runs[0].isEmpty();
        closeRun();
        if (oneRunOfAll) {
            for (size_t k = 0; k < Count; ++k)
                *series[k] = m_runs[k].constFirst();
        } else {
            std::array<QList<ChartPoint>, Count> reduced
                = downsampleLTTB<Count>(dates(), valuesFrom(0), m_size, chartPointBudget);
            for (size_t k = 0; k < Count; ++k)
                *series[k] = std::move(reduced[k]);
        }
        for (size_t k = 0; k < Count; ++k) {
            *runs[k] = std::move(m_runs[k]);
            m_runs[k] = {};
        }
    }

private:
    const double* dates() const { return m_everySample ? m_windowDates : m_dates; }

    std::array<const double*, Count> valuesFrom(qsizetype position) const
    {
        std::array<const double*, Count> values;
        for (size_t k = 0; k < Count; ++k)
            values[k] = m_values[k] + position;
        return values;
    }

    void closeRun()
    {
        if (m_runStart < 0)
            return;
        const qsizetype length = m_size - m_runStart;
        std::array<QList<ChartPoint>, Count> reduced
            = downsampleLTTB<Count>(dates() + m_runStart, valuesFrom(m_runStart), length, chartPointBudget);
        for (size_t k = 0; k < Count; ++k)
            m_runs[k].append(std::move(reduced[k]));
        m_runStart = -1;
    }

    const char* m_gapBefore;
    const double* m_windowDates;
    double* m_dates;
    bool m_everySample = true; // a point for every sample so far: the dates are the window's
    std::array<double*, Count> m_values;
    qsizetype m_size = 0;
    qsizetype m_runStart = -1; // first point of the open run
    std::array<QList<ChartRun>, Count> m_runs;
    qsizetype m_lastIndex = -1;
};

using SeriesBuilder = SeriesGroupBuilder<1>;
using SeriesPairBuilder = SeriesGroupBuilder<2>;
