#include "ui/charts/data/SeriesBuilder.h"

#include "ui/charts/data/ChartGaps.h"
#include "ui/charts/data/Downsampling.h"

void SeriesBuilder::add(qsizetype index, double date, double value, bool averaged)
{
    if (averaged) {
        closeRun();
    } else if (!m_run.isEmpty()) {
        // A skipped index is a sample without a value, which ends the run.
        if (m_lastIndex != index - 1 || hasGapBetween(*m_gaps, m_run.constLast().date, date))
            closeRun();
        m_run.append({ date, value });
    } else {
        m_run.append({ date, value });
    }
    m_points.append({ date, value });
    m_lastIndex = index;
}

void SeriesBuilder::closeRun()
{
    if (m_run.isEmpty())
        return;
    m_runs.append(downsampleLTTB(m_run, chartPointBudget));
    m_run = {};
}

void SeriesBuilder::finish(QList<ChartPoint>* series, QList<ChartRun>* runs)
{
    closeRun();
    *series = downsampleLTTB(m_points, chartPointBudget);
    *runs = std::move(m_runs);
    m_points = {};
    m_runs = {};
}
