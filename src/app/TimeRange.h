/*
 * Maps each chart range to its span in seconds and its short label, and reads a label back by
 * searching the list of ranges. A new range needs an entry in the enum, in the list and in both
 * switches; if the list lacks it, its label is not recognised.
 */
#pragma once

// The chart time ranges of the detail charts.

#include <QList>
#include <QString>

#include <optional>

enum class TimeRange { oneHour, fourHours, eightHours, twelveHours, twentyFourHours, sevenDays, thirtyDays };

inline QList<TimeRange> allTimeRanges()
{
    return { TimeRange::oneHour, TimeRange::fourHours, TimeRange::eightHours, TimeRange::twelveHours,
        TimeRange::twentyFourHours, TimeRange::sevenDays, TimeRange::thirtyDays };
}

// The window span in seconds.
inline qint64 timeRangeSeconds(TimeRange range)
{
    switch (range) {
    case TimeRange::oneHour: return 3600;
    case TimeRange::fourHours: return 14400;
    case TimeRange::eightHours: return 28800;
    case TimeRange::twelveHours: return 43200;
    case TimeRange::twentyFourHours: return 86400;
    case TimeRange::sevenDays: return 604800;
    case TimeRange::thirtyDays: return 2592000;
    }
    // Reached only by a value outside the enumerators, which is treated as one hour.
    return 3600;
}

inline QString timeRangeLabel(TimeRange range)
{
    switch (range) {
    case TimeRange::oneHour: return QStringLiteral("1H");
    case TimeRange::fourHours: return QStringLiteral("4H");
    case TimeRange::eightHours: return QStringLiteral("8H");
    case TimeRange::twelveHours: return QStringLiteral("12H");
    case TimeRange::twentyFourHours: return QStringLiteral("24H");
    case TimeRange::sevenDays: return QStringLiteral("7D");
    case TimeRange::thirtyDays: return QStringLiteral("30D");
    }
    // For such a value the label is empty.
    return {};
}

// Only the exact labels ("1H" ... "30D"): no other case, no blanks.
inline std::optional<TimeRange> timeRangeFromLabel(QStringView label)
{
    // "7D" is compared with "1H", "4H" and so on until the sixth range matches; "7d" matches none
    // and gives nothing.
    for (TimeRange range : allTimeRanges())
        if (timeRangeLabel(range) == label)
            return range;
    return std::nullopt;
}
