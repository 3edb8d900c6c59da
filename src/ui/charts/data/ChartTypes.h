#pragma once

// The plain values that the chart code exchanges: one point of a series, a
// recorded span without samples, one averaged bucket drawn as a band, one
// drawn series, the visible time window and a value range. Dates are seconds
// since 1970 as doubles, converted once per sample from the model's
// QDateTime, so drawing and searching never touch a date object.

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A date as the chart code counts it: seconds since 1970.
inline double chartSeconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

struct ChartPoint {
    double date = 0;  // seconds since 1970; for an averaged sample the bucket start
    double value = 0; // in the series' unit (percent, MB, GB, load)

    bool operator==(const ChartPoint&) const = default;
};

// Nothing was recorded from start (last moment with data) to end (first
// moment with data again); start < end as detected.
struct DataGap {
    double start = 0;
    double end = 0;

    bool operator==(const DataGap&) const = default;
};

// One averaged bucket [date, date + interval) drawn from low to high.
struct RetainedChartPoint {
    double date = 0;
    double interval = 1; // seconds, at least 1 as built
    double average = 0;
    double low = 0;
    double high = 0;

    bool operator==(const RetainedChartPoint&) const = default;
};

using ChartRun = QList<ChartPoint>;

// One series of a chart card; its label is its identity within the card.
struct ChartSeries {
    QString label;
    QColor color;
    QList<ChartPoint> data;
    QList<RetainedChartPoint> band;
    // Runs of raw samples drawn as connected lines; absent: the card splits
    // data at the recorded gaps itself.
    std::optional<QList<ChartRun>> rawSegments;
};

// A closed window of time; span may be 0 (and is never trusted to be > 0).
struct ChartWindow {
    double start = 0;
    double end = 0;

    double span() const { return end - start; }
    bool operator==(const ChartWindow&) const = default;
};

// A closed range of values.
struct ValueRange {
    double lower = 0;
    double upper = 0;

    double span() const { return upper - lower; }
    bool operator==(const ValueRange&) const = default;
};
