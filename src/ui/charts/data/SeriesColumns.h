#pragma once

// The points of a group of series over a whole list of samples, as columns:
// series that always get their values from the same samples (CPU with memory
// used and total, one load, a disk's used and total space, a container's CPU
// and memory) share their positions and dates. Written once per list of
// samples; a window is then a stretch of every column, found by binary
// search, and nothing is copied to draw it.

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <vector>

template<size_t Count>
class SeriesColumns {
public:
    // Points come in ascending sample positions; sampleDates: the date of
    // every sample, sampleCount of them.
    void append(qsizetype position, const double* sampleDates, qsizetype sampleCount,
        const std::array<double, Count>& values)
    {
        if (m_values[0].empty()) {
            // Room for a point in every sample from here on: what most series
            // get. finish gives back what a shorter one left unused.
            for (std::vector<double>& column : m_values)
                column.reserve(size_t(sampleCount - position));
        }
        if (m_fromFirstSample && position != size()) {
            // The first sample without a point: from here on the positions
            // and dates are the group's own.
            m_fromFirstSample = false;
            m_positions.reserve(size_t(sampleCount - position + size()));
            m_dates.reserve(m_positions.capacity());
            for (qsizetype k = 0; k < size(); ++k)
                m_positions.push_back(qint32(k));
            m_dates.assign(sampleDates, sampleDates + size());
        }
        if (!m_fromFirstSample) {
            if (!m_positions.empty() && m_positions.back() != position - 1)
                m_breaks.push_back(size());
            m_positions.push_back(qint32(position));
            m_dates.push_back(sampleDates[position]);
        }
        for (size_t k = 0; k < Count; ++k)
            m_values[k].push_back(values[k]);
    }

    // After the last point.
    void finish()
    {
        const auto fit = [](auto& column) {
            if (column.capacity() > column.size() + column.size() / 4)
                column.shrink_to_fit();
        };
        for (std::vector<double>& column : m_values)
            fit(column);
        fit(m_positions);
        fit(m_dates);
    }

    qsizetype size() const { return qsizetype(m_values[0].size()); }

    // The first point at or after a sample position.
    qsizetype pointAt(qsizetype position) const
    {
        if (m_fromFirstSample)
            return std::clamp<qsizetype>(position, 0, size());
        return qsizetype(std::lower_bound(m_positions.begin(), m_positions.end(), position) - m_positions.begin());
    }

    qsizetype positionOf(qsizetype point) const
    {
        return m_fromFirstSample ? point : qsizetype(m_positions[size_t(point)]);
    }

    const double* dates(const double* sampleDates) const { return m_fromFirstSample ? sampleDates : m_dates.data(); }

    std::array<const double*, Count> values(qsizetype from) const
    {
        std::array<const double*, Count> columns;
        for (size_t k = 0; k < Count; ++k)
            columns[k] = m_values[k].data() + from;
        return columns;
    }

    // The points, ascending, whose sample does not follow the sample of the
    // point before: a run never goes on across one.
    const std::vector<qsizetype>& breaks() const { return m_breaks; }

private:
    // A point in every sample from the first on, so far: the positions and
    // dates are the samples' own, and none are kept.
    bool m_fromFirstSample = true;
    std::vector<qint32> m_positions;
    std::vector<double> m_dates;
    std::array<std::vector<double>, Count> m_values;
    std::vector<qsizetype> m_breaks;
};
