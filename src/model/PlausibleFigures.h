#pragma once

// The figures a server can have. Whoever measured a figure (the live parser,
// the daemon's raw rows, the daemon's averaged levels), one beyond these
// rules is clamped or read as unreadable, so that no view, alert text, export
// or conversion meets 9,000,000,000 % CPU or a negative disk:
//  - percentages are clamped to 0 ... 100;
//  - sizes, counts and loads below 0 read as 0, and so do sizes and counts
//    above 2^53 and loads above 2^22 (the kernel's most tasks: a load average
//    counts tasks);
//  - a core count below 1 or above 65,536 reads as 1 (Linux is built for at
//    most 8,192 processors);
//  - a container's CPU share is clamped to 0 ... 100 per core;
//  - memory used and available are at most the total;
//  - an uptime is unreadable when it is negative or reaches back before 1970;
//  - an averaged bucket counts at most one sample a second;
//  - values that are not finite read as unreadable (0, or 1 for cores).

#include "model/MetricAggregate.h"
#include "model/ServerStats.h"

#include <QString>

#include <optional>

namespace plausible {

inline constexpr double maxAmount = 9007199254740992.0; // 2^53
inline constexpr double maxLoad = 4194304.0;            // 2^22
inline constexpr qint64 maxCores = 65536;

double percent(double value);
double amount(double value);
double load(double value);
qint64 count(qint64 value);
qint64 cores(qint64 value);
// An average of core counts (a level's aggregate): fractions stay.
double coreAverage(double value);
double containerCpu(double value, qint64 coreCount);
// Used and available brought within the total (after each was read by amount()).
void withinTotal(MemoryStats& memory);
// Seconds up at the Unix second `at`; none when implausible.
std::optional<qint64> uptime(qint64 seconds, qint64 at);
// The samples of a bucket of `level` seconds: 1 ... level.
qint64 sampleCount(qint64 count, qint64 level);

// Every figure of a sample by the rules above; a container's CPU share by the
// sample's own core count. Custom command values are the user's: unchanged.
void apply(ServerStats& sample);

// One aggregate of the series `key` (model/RetainedMetric.h), each of its
// three values by the rule of the key's family, low and high then put back
// in order around the average. Keys of other families are unchanged.
MetricAggregate aggregate(const QString& key, MetricAggregate value);

} // namespace plausible
