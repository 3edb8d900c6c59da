#pragma once

// The precomputed input of every chart of one server for one chart window:
// per-metric series, the runs of raw samples drawn as lines, the recorded
// gaps, and the disks and containers that get charts. Raw samples become
// lines, averaged samples bands; lines never cross averaged stretches or
// recorded gaps, and every list handed to a chart holds at most
// chartPointBudget points.
//
// The values of every series are read from the samples once per list of
// samples, into the columns of a table kept between computations
// (ChartSlots). A computation over the same samples (a moved window) finds
// its stretch of each column by binary search and reduces it where it lies:
// it reads no sample, and is linear in the window's samples only for their
// dates and gaps.

#include "ui/charts/data/ChartSlots.h"
#include "ui/charts/data/ChartTypes.h"

#include "model/ServerStats.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

struct DiskChartSeries {
    QList<ChartPoint> used;
    QList<ChartPoint> total;
};

struct ContainerChartSeries {
    QList<ChartPoint> cpu;
    QList<ChartPoint> mem;
};

class ServerChartData {
public:
    QList<ChartPoint> cpu;      // "cpu"
    QList<ChartPoint> memUsed;  // "mem.used"
    QList<ChartPoint> memTotal; // "mem.total"
    QList<ChartPoint> load1;    // "load.1"
    QList<ChartPoint> load5;    // "load.5"
    QList<ChartPoint> load15;   // "load.15"
    // Some sample carries all three load values (the load series may hold
    // points without it).
    bool hasLoad = false;
    QHash<QString, DiskChartSeries> diskSeries;           // by mount point
    QHash<QString, ContainerChartSeries> containerSeries; // by container name, running ones only
    QHash<QString, QList<ChartRun>> rawSegments;          // by series key; every built key present
    QList<DataGap> dataGaps;                              // ascending by start

    // The samples in the window, input order. Gathered on first use (GUI
    // thread only): a pan computes many times a second and reads none.
    const QList<ServerStats>& filtered() const;

    // samples ascending by timestamp (not sorted here). Averaged buckets
    // reaching into the window enter; nothing after its end does. kept: the
    // slot table of an earlier computation, reused when made for samples.
    // containers: the only containers whose series are built (every running
    // one without it); a view that charts a few of them names those.
    static ServerChartData compute(const QList<ServerStats>& samples, ChartWindow window,
        std::shared_ptr<const ChartSlots> kept = {}, const QSet<QString>* containers = nullptr);

    // The disk and container slots this computation used (for the next one).
    const std::shared_ptr<const ChartSlots>& slotTable() const { return m_slots; }

    // Gaps of one run of ascending timestamps: steps strictly longer than
    // max(3 x median step, windowSpan / 25, 300 s), the median being the
    // sorted steps' element at index count / 2.
    static QList<DataGap> detectGaps(const QList<double>& timestamps, double windowSpan);

    // The averaged buckets of one series key over the filtered samples. Each
    // key's result is kept with this value (GUI thread only), so chart panels
    // rebuilt without a new computation do not walk the samples again.
    QList<RetainedChartPoint> bandPoints(const QString& key) const;

    // One series by the rule of its key over filtered samples, as compute
    // builds it: raw runs (closed at averaged samples, samples without a
    // value and recorded gaps) go into rawSegments[key], the whole series is
    // returned. Both reduced to chartPointBudget points.
    using ValueRule = std::function<std::optional<double>(const ServerStats&)>;
    static QList<ChartPoint> buildSeries(const QString& key, const ValueRule& value,
        const QList<ServerStats>& filtered, const QList<DataGap>& gaps, QHash<QString, QList<ChartRun>>& rawSegments);

    // No series, dictionary entry or sample at all.
    static const ServerChartData& empty();

    // Series keys of the disk and container series.
    static QString diskKey(const QString& mountPoint, bool used);
    static QString containerKey(const QString& name, bool cpu);

private:
    std::shared_ptr<const ChartSlots> m_slots;
    // The samples computed from (shared, not copied) and the positions in it
    // of those in the window.
    QList<ServerStats> m_samples;
    QList<qsizetype> m_sources;
    std::shared_ptr<std::optional<QList<ServerStats>>> m_filtered
        = std::make_shared<std::optional<QList<ServerStats>>>();
    // Positions in m_samples of the samples with aggregates, and their dates.
    QList<qsizetype> m_aggregatedIndices;
    QList<double> m_aggregatedDates;
    std::shared_ptr<QHash<QString, QList<RetainedChartPoint>>> m_bands
        = std::make_shared<QHash<QString, QList<RetainedChartPoint>>>();
};
