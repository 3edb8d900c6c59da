/*
 * Works out the geometry of the retention timeline: where each level begins and ends, which labels
 * fit, and the sample curve drawn beneath. Ages are mapped to fractions of the width by
 * agePosition, on a piecewise linear axis that gives recent days more room. stops() collects those
 * fractions for a policy, and the label and boundary functions scale them by the width.
 * illustration() takes such fractions directly and reduces one fixed series of samples to ever
 * wider buckets. Nothing here paints; callers get rectangles, points and numbers.
 */
#include "ui/settings/HistoryTimelineLayout.h"

#include "ui/settings/HistoryText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace historyTimeline {

namespace {

struct Stop {
    double days;
    double fraction;
};

// Days and fractions must both rise, since agePosition interpolates between neighbours and divides
// by their distance in days. The axis ends at 0.86; the rest of the width separates limited
// periods from the forever position at 1.
constexpr std::array<Stop, 9> axisStops = { { { 0, 0.0 }, { 1, 0.12 }, { 7, 0.26 }, { 30, 0.40 }, { 90, 0.52 },
    { 365, 0.66 }, { 730, 0.74 }, { 1095, 0.79 }, { 1825, 0.86 } } };

constexpr int sampleCount = 4224;
constexpr double labelHeight = 14;
constexpr double tickLabelWidth = 76;
constexpr double tickLabelTop = 106;
constexpr double tickRowHeight = 16;
constexpr double crowdedDistance = 58;

// The segment whose stops enclose the age: [0, 1] below 2 days, [1, 7] from
// 2 to 7, and so on up to [1095, 1825].
size_t segmentFor(qint64 days)
{
    if (days < 2)
        return 0;
    for (size_t i = 1; i + 1 < axisStops.size(); ++i)
        if (double(days) <= axisStops[i + 1].days)
            return i;
    // Reached only above 1825 days. This index has no stop after it, so agePosition must handle
    // such ages before asking for a segment.
    return axisStops.size() - 1;
}

// Depends on the index alone, so the curve is the same at every repaint. The 4224 samples cover 0
// to just under 528 on the scale of a, eight per unit; each spike takes the nine samples within
// 0.5 of its centre.
double sampleValue(int i)
{
    const double a = i * 0.125;
    for (const double spike : { 37.0, 160.0, 300.0, 470.0 })
        if (std::abs(a - spike) < 0.6)
            return 88;
    // The lower limit keeps log away from zero. Two uniform values become normally distributed
    // noise (Box-Muller), at most about 37 in size here; with the waves peaking at 44, ordinary
    // samples stay below the spikes' 88.
    const double u1 = std::max(double((i * 26125 + 62303) & 0xFFFF) / 65536.0, 0.000001);
    const double u2 = double((i * 20021 + 1) & 0xFFFF) / 65536.0;
    const double noise = std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2) * 7;
    const double value = 10 * std::sin(a / 37) + 28 + 6 * std::sin(a / 11 + 1.3) + noise;
    return std::clamp(value, 2.0, 98.0);
}

// Bucket widths in the same units as the drawing width, one per level: coarser averages get wider
// steps.
constexpr std::array<double, 4> bucketWidths = { 1, 4, 10, 22 };

} // namespace

// Interpolates within a segment: 60 days lies halfway between 30 and 90, so it gives 0.40 + 0.12 ×
// 30 / 60 = 0.46. Any limited period above 1825 days stays at 0.86, so only forever reaches the
// right end.
double agePosition(qint64 days)
{
    if (days == RetentionPolicy::foreverDays)
        return 1.0;
    if (days > 1825)
        return 0.86;
    const size_t segment = segmentFor(days);
    const Stop lo = axisStops[segment];
    const Stop hi = axisStops[segment + 1];
    return lo.fraction + (hi.fraction - lo.fraction) * (double(days) - lo.days) / (hi.days - lo.days);
}

// Five edges for four levels: level n runs from entry n to entry n + 1. Two levels with equal
// periods share an edge, which leaves the later one with no width.
std::array<double, 5> stops(const RetentionPolicy& policy)
{
    const auto days = policy.levelDays();
    return { 0.0, agePosition(days[0]), agePosition(days[1]), agePosition(days[2]), agePosition(days[3]) };
}

QList<Label> axisLabels(double width)
{
    QList<Label> labels;
    const double top = 22;
    labels.append({ QStringLiteral("Now"), QRectF(0, top, 44, labelHeight), Qt::AlignLeft });
    for (const qint64 age : { 1, 7, 30, 365 })
        labels.append({ RetentionPolicy::periodLabel(age), QRectF(width * agePosition(age) - 29, top, 58, labelHeight),
            Qt::AlignHCenter });
    labels.append({ QStringLiteral("Forever"), QRectF(width - 58, top, 58, labelHeight), Qt::AlignRight });
    return labels;
}

QList<LevelName> levelNames(const RetentionPolicy& policy, double width)
{
    const auto s = stops(policy);
    QList<LevelName> names;
    for (int level = 0; level < 4; ++level) {
        const QString name = historyLevelName(level, true);
        const double span = width * (s[size_t(level) + 1] - s[size_t(level)]);
        // Estimates the text width from the character count instead of measuring the font.
        // "5-minute" has 8 characters and needs more than 61.2; a narrower level goes unnamed.
        if (span > 6.4 * double(name.size()) + 10)
            names.append({ level, { name, QRectF(width * s[size_t(level)], 0, span, labelHeight), Qt::AlignHCenter } });
    }
    return names;
}

std::optional<Label> deletedLabel(const RetentionPolicy& policy, double width)
{
    const double end = stops(policy)[4];
    const double span = width * (1 - end);
    // The space after the last edge means deletion only if the daily level has a limit. At a width
    // of 500 and an end of 0.86, 70 remain and the label fits; at 300, only 42 remain and it is
    // dropped.
    if (!policy.dailyDays || !(span > 55))
        return std::nullopt;
    return Label { QStringLiteral("Deleted"), QRectF(width * end, 0, span, labelHeight), Qt::AlignHCenter };
}

QList<double> boundaries(const RetentionPolicy& policy, double width)
{
    const auto s = stops(policy);
    QList<double> xs;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] < 1)
            xs.append(width * s[i]);
    return xs;
}

QList<TickLabel> tickLabels(const RetentionPolicy& policy, double width)
{
    const auto s = stops(policy);
    const auto days = policy.levelDays();
    QList<TickLabel> labels;
    double previous = 0;
    int previousRow = 0;
    for (size_t level = 0; level < 4; ++level) {
        const double position = width * s[level + 1];
        // A label too close to its predecessor takes the other row; one with enough room returns
        // to row 0. The first is measured from the left end. For 1, 7, 30 and 90 days at a width
        // of 400, the positions 48, 104, 160 and 208 give rows 1, 0, 1 and 0.
        const int row = position - previous < crowdedDistance ? 1 - previousRow : 0;
        const bool endless = days[level] == RetentionPolicy::foreverDays;
        // Keeps the label inside the bar, so near an end it is no longer centred on its tick. The
        // unshifted position is returned beside it.
        const double x = std::min(std::max(0.0, position - tickLabelWidth / 2), width - tickLabelWidth);
        labels.append({ { endless ? QStringLiteral("Forever") : RetentionPolicy::periodLabel(days[level]),
                            QRectF(x, tickLabelTop + tickRowHeight * row, tickLabelWidth, labelHeight),
                            endless ? Qt::AlignRight : Qt::AlignHCenter },
            position, row });
        previous = position;
        previousRow = row;
    }
    return labels;
}

const std::vector<double>& illustrationSamples()
{
    // Computed on the first call and shared from then on, so the returned reference stays valid.
    static const std::vector<double> samples = [] {
        std::vector<double> values(sampleCount);
        for (int i = 0; i < sampleCount; ++i)
            values[size_t(i)] = sampleValue(i);
        return values;
    }();
    return samples;
}

std::array<IllustrationLevel, 4> illustration(const std::array<double, 5>& s, double width, double height)
{
    std::array<IllustrationLevel, 4> levels;
    if (!(width > 0))
        return levels;
    const std::vector<double>& samples = illustrationSamples();
    const auto index = [&](double x) {
        const double i = std::trunc(x / width * sampleCount);
        // Limits are checked while the value is still a double, before the cast. The result may
        // equal sampleCount, which is valid as an end but not as a sample to read.
        return i < 0 ? 0 : i > sampleCount ? sampleCount : int(i);
    };
    for (size_t n = 0; n < 4; ++n) {
        IllustrationLevel& level = levels[n];
        const double x0 = width * s[n];
        const double x1 = width * s[n + 1];
        const double bucket = bucketWidths[n];
        // The last bucket is cut at the level's edge, and a level without width gets no points.
        for (double x = x0; x < x1; x += bucket) {
            const double end = std::min(x + bucket, x1);
            const int lo = std::clamp(index(x), 0, sampleCount - 1);
            // At least one sample is read, so the mean never divides by zero even if the bucket is
            // narrower than a sample. At a width of 528, a bucket of 1 reads 8 samples and one of
            // 22 reads 176.
            const int hi = std::max(lo + 1, std::min(sampleCount, index(end)));
            double high = samples[size_t(lo)];
            double low = high;
            double sum = 0;
            for (int i = lo; i < hi; ++i) {
                high = std::max(high, samples[size_t(i)]);
                low = std::min(low, samples[size_t(i)]);
                sum += samples[size_t(i)];
            }
            const double mean = sum / (hi - lo);
            // Full detail shows its spikes; the averaged levels show them as bands.
            const double value = n == 0 && high >= 88 ? high : mean;
            // Values are percentages counted upwards while y grows downwards: 88 in a height of
            // 100 lies at 12.
            const double y = (1 - value / 100) * height;
            level.line.append(QPointF(x, y));
            // A second point at the same height makes each average a flat step. Full detail has
            // one point per bucket and no bands.
            if (n > 0) {
                level.bands.append(QRectF(x, (1 - high / 100) * height, end - x, (high - low) / 100 * height));
                level.line.append(QPointF(end, y));
            }
        }
    }
    return levels;
}

PatternBars patternBars(int level)
{
    static constexpr std::array<PatternBars, 4> bars = { { { 3, 1 }, { 7, 1 }, { 14, 1.5 }, { 28, 2 } } };
    // Levels outside 0 to 3 take the nearest entry, so at() can't fail.
    return bars.at(size_t(std::clamp(level, 0, 3)));
}

} // namespace historyTimeline
