/*
 * Brings measured figures into plausible ranges with one small rule per kind of figure. apply()
 * runs the rules over a whole sample in place, while aggregate() finds the rule for a series key
 * through ruleOf() and applies it to average, low and high. Percentages are clamped to the nearest
 * bound; amounts, loads and core counts outside their range fall back to 0 or 1 instead.
 */
#include "model/PlausibleFigures.h"

#include <algorithm>
#include <cmath>

namespace plausible {

double percent(double value)
{
    // Infinity would pass the test for above 0 and be cut to 100, hence isfinite(). So 250 gives
    // 100, while -3, NaN and infinity give 0.
    return std::isfinite(value) && value > 0 ? std::min(value, 100.0) : 0.0;
}

double amount(double value)
{
    // No isfinite() is needed here: comparisons with NaN are false and infinity exceeds the
    // maximum, so both give 0.
    return value > 0 && value <= maxAmount ? value : 0.0;
}

double load(double value)
{
    return value > 0 && value <= maxLoad ? value : 0.0;
}

qint64 count(qint64 value)
{
    return value > 0 && double(value) <= maxAmount ? value : 0;
}

qint64 cores(qint64 value)
{
    return value >= 1 && value <= maxCores ? value : 1;
}

double coreAverage(double value)
{
    return value >= 1 && value <= double(maxCores) ? value : 1.0;
}

double containerCpu(double value, qint64 coreCount)
{
    // With 8 cores the limit is 800, so 950 becomes 800. A core count of 0 is first read as 1,
    // which makes the limit 100.
    return std::isfinite(value) && value > 0 ? std::min(value, 100.0 * double(cores(coreCount))) : 0.0;
}

void withinTotal(MemoryStats& memory)
{
    // A total that was read as 0 takes both other figures down to 0.
    memory.usedMB = std::min(memory.usedMB, memory.totalMB);
    memory.availableMB = std::min(memory.availableMB, memory.totalMB);
}

std::optional<qint64> uptime(qint64 seconds, qint64 at)
{
    if (seconds < 0 || seconds > at)
        return std::nullopt;
    return seconds;
}

qint64 sampleCount(qint64 count, qint64 level)
{
    // The inner max keeps the upper bound at 1 or more, as std::clamp requires, even for a level
    // of 0. For a level of 60, 75 samples become 60.
    return std::clamp<qint64>(count, 1, std::max<qint64>(level, 1));
}

void apply(ServerStats& sample)
{
    sample.cpu.usagePercent = percent(sample.cpu.usagePercent);
    // Must precede the container loop, which takes its CPU limit from this count.
    sample.cpu.coreCount = cores(sample.cpu.coreCount);
    MemoryStats& memory = sample.memory;
    memory.totalMB = amount(memory.totalMB);
    memory.usedMB = amount(memory.usedMB);
    memory.availableMB = amount(memory.availableMB);
    memory.usagePercent = percent(memory.usagePercent);
    withinTotal(memory);
    for (DiskStats& disk : sample.disk) {
        disk.totalGB = amount(disk.totalGB);
        disk.usedGB = amount(disk.usedGB);
        disk.availableGB = amount(disk.availableGB);
        disk.usagePercent = percent(disk.usagePercent);
    }
    for (DockerContainer& container : sample.docker.containers) {
        container.cpuPercent = containerCpu(container.cpuPercent, sample.cpu.coreCount);
        container.memoryUsageMB = amount(container.memoryUsageMB);
    }
    sample.docker.totalRunning = count(sample.docker.totalRunning);
    sample.docker.totalStopped = count(sample.docker.totalStopped);
    for (double& value : sample.loadAverage)
        value = load(value);
}

namespace {

using Rule = double (*)(double);

// Also serves as a marker: aggregate() compares the rule with this function and returns the value
// untouched, without reordering low and high.
double unchanged(double value)
{
    return value;
}

double anyContainerCpu(double value)
{
    // The core count of the buckets' samples is not known here.
    return containerCpu(value, maxCores);
}

Rule ruleOf(const QString& key)
{
    struct Fixed {
        QLatin1String key;
        Rule rule;
    };
    static const Fixed fixed[] = {
        { QLatin1String("cpu"), percent },
        { QLatin1String("cores"), coreAverage },
        { QLatin1String("mem.total"), amount },
        { QLatin1String("mem.used"), amount },
        { QLatin1String("mem.available"), amount },
        { QLatin1String("mem.percent"), percent },
        { QLatin1String("docker.running"), amount },
        { QLatin1String("docker.stopped"), amount },
        { QLatin1String("load.1"), load },
        { QLatin1String("load.5"), load },
        { QLatin1String("load.15"), load },
    };
    for (const Fixed& entry : fixed)
        if (key == entry.key)
            return entry.rule;
    struct Family {
        QLatin1String prefix;
        QLatin1String suffix;
        Rule rule;
    };
    static const Family families[] = {
        { QLatin1String("disk."), QLatin1String(".percent"), percent },
        { QLatin1String("disk."), QLatin1String(".total"), amount },
        { QLatin1String("disk."), QLatin1String(".used"), amount },
        { QLatin1String("disk."), QLatin1String(".available"), amount },
        { QLatin1String("container."), QLatin1String(".cpu"), anyContainerCpu },
        { QLatin1String("container."), QLatin1String(".memory"), amount },
    };
    // The size test keeps prefix and suffix from sharing a character. "disk.percent" matches both
    // ends through the same dot, but has 12 characters where 5 + 8 = 13 are needed, so it stays
    // unchanged.
    for (const Family& family : families)
        if (key.size() >= family.prefix.size() + family.suffix.size() && key.startsWith(family.prefix)
            && key.endsWith(family.suffix))
            return family.rule;
    return unchanged;
}

} // namespace

MetricAggregate aggregate(const QString& key, MetricAggregate value)
{
    const Rule rule = ruleOf(key);
    if (rule == unchanged)
        return value;
    const double average = rule(value.average);
    const double low = rule(value.low);
    const double high = rule(value.high);
    value.average = average;
    // A rule can move one value past the others. For an amount with low 1, average 5 and high
    // 2^54, the high reads as 0; low then becomes 0 and high 5.
    value.low = std::min({ low, high, average });
    value.high = std::max({ low, high, average });
    return value;
}

} // namespace plausible
