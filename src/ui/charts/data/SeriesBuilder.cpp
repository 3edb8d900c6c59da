#include "ui/charts/data/SeriesBuilder.h"

#include "ui/charts/data/ChartGaps.h"
#include "ui/charts/data/Downsampling.h"

#include <new>

std::vector<char> gapsBeforeSamples(const QList<double>& dates, const QList<DataGap>& gaps)
{
    std::vector<char> before(size_t(dates.size()), 0);
    if (gaps.isEmpty())
        return before;
    for (qsizetype i = 1; i < dates.size(); ++i)
        before[size_t(i)] = hasGapBetween(gaps, dates[i - 1], dates[i]);
    return before;
}

void SeriesBuilder::add(qsizetype index, double date, double value, bool averaged)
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
    new (m_points + m_size++) ChartPoint { date, value };
    m_lastIndex = index;
}

void SeriesBuilder::closeRun()
{
    if (m_runStart < 0)
        return;
    m_runs.append(downsampleLTTB(m_points + m_runStart, m_size - m_runStart, chartPointBudget));
    m_runStart = -1;
}

void SeriesBuilder::finish(QList<ChartPoint>* series, QList<ChartRun>* runs)
{
    closeRun();
    *series = downsampleLTTB(m_points, m_size, chartPointBudget);
    *runs = std::move(m_runs);
    m_runs = {};
}
