#include "ui/charts/data/Downsampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

QList<ChartPoint> pointSeries(const QList<double>& values, double start = 1000, double step = 1)
{
    QList<ChartPoint> points;
    for (qsizetype i = 0; i < values.size(); ++i)
        points.append({ start + step * double(i), values[i] });
    return points;
}

QList<ChartPoint> ramp(qsizetype n)
{
    QList<ChartPoint> points;
    for (qsizetype i = 0; i < n; ++i)
        points.append({ 1000.0 + double(i), double((i * 37) % 101) });
    return points;
}

// Positions of the kept points in the input (points are copies, never new).
QList<qsizetype> keptIndices(const QList<ChartPoint>& input, const QList<ChartPoint>& output)
{
    QList<qsizetype> indices;
    for (const ChartPoint& p : output)
        indices.append(qsizetype(p.date - input.first().date));
    return indices;
}

} // namespace

TEST(Downsampling, ShortInputsAndSmallTargetsComeBackUnchanged)
{
    const struct {
        qsizetype n;
        int threshold;
    } cases[] = { { 0, 500 }, { 1, 500 }, { 2, 500 }, { 5, 5 }, { 500, 500 }, { 10, 0 }, { 10, 1 }, { 10, 2 }, { 10, -4 } };
    for (const auto& c : cases) {
        const QList<ChartPoint> input = ramp(c.n);
        EXPECT_EQ(downsampleLTTB(input, c.threshold), input) << c.n << " to " << c.threshold;
    }
}

TEST(Downsampling, BucketsAverageTheNextBucketOrZeroWhenItIsEmpty)
{
    // 5 -> 3: one bucket (1, 2, 3) with an empty averaging range, so the
    // triangle's third corner is (0, 0): the point 3 wins (with the next
    // bucket's point 4 as corner, point 2 would).
    const QList<ChartPoint> five = pointSeries({ 10, 5, 20, 0, 7 });
    EXPECT_EQ(keptIndices(five, downsampleLTTB(five, 3)), (QList<qsizetype> { 0, 3, 4 }));

    // 7 -> 4: buckets (1, 2) and (3, 4, 5).
    const QList<ChartPoint> seven = pointSeries({ 0, 3, 9, 1, 2, 8, 4 }, 1000, 10);
    const QList<ChartPoint> reduced = downsampleLTTB(seven, 4);
    ASSERT_EQ(reduced.size(), 4);
    EXPECT_EQ(reduced[0], seven[0]);
    EXPECT_EQ(reduced[1], seven[2]);
    EXPECT_EQ(reduced[2], seven[3]);
    EXPECT_EQ(reduced[3], seven[6]);
}

TEST(Downsampling, TargetFiveHundredKeepsFirstAndLast)
{
    for (qsizetype n : { 501, 1200 }) {
        const QList<ChartPoint> input = ramp(n);
        const QList<ChartPoint> output = downsampleLTTB(input, 500);
        ASSERT_EQ(output.size(), 500) << n;
        EXPECT_EQ(output.first(), input.first());
        EXPECT_EQ(output.last(), input.last());
        const QList<qsizetype> kept = keptIndices(input, output);
        EXPECT_TRUE(std::is_sorted(kept.cbegin(), kept.cend()));
    }
}

TEST(Downsampling, BucketBoundsAreTruncatedDoubleProducts)
{
    // 505 -> 500: 498 x (503 / 498) is 502.99999999999994 in double, so the
    // last bucket holds point 502 alone and point 503, however high, only
    // enters its average.
    QList<ChartPoint> input = pointSeries(QList<double>(505, 1.0));
    input[503].value = 1000;
    const QList<ChartPoint> output = downsampleLTTB(input, 500);
    ASSERT_EQ(output.size(), 500);
    EXPECT_EQ(output[498], input[502]);
    EXPECT_EQ(output[499], input[504]);
    for (const ChartPoint& p : output)
        EXPECT_NE(p.value, 1000);
}

TEST(Downsampling, FlatSeriesKeepsEachBucketsFirstPointUnlessTheAverageIsEmpty)
{
    // bucketSize 6: buckets (1..6), (7..12), (13..18). Flat values give equal
    // areas and the earliest point wins, except in the last bucket, whose
    // averaging range is empty: its corner (0, 0) favours the farthest point.
    const QList<ChartPoint> flat = pointSeries(QList<double>(20, 3.0));
    EXPECT_EQ(keptIndices(flat, downsampleLTTB(flat, 5)), (QList<qsizetype> { 0, 1, 7, 18, 19 }));
    const QList<ChartPoint> zero = pointSeries(QList<double>(20, 0.0));
    EXPECT_EQ(keptIndices(zero, downsampleLTTB(zero, 5)), (QList<qsizetype> { 0, 1, 7, 13, 19 }));
}

TEST(Downsampling, NotANumberNeverWinsABucket)
{
    const double nan = std::nan("");
    // One bucket (1, 2, 3): the NaN comes first but any finite area beats it.
    const QList<ChartPoint> input = pointSeries({ 0, nan, 5, 1, 0 });
    EXPECT_EQ(keptIndices(input, downsampleLTTB(input, 3)), (QList<qsizetype> { 0, 2, 4 }));
    // A bucket of NaNs only keeps its first point.
    const QList<ChartPoint> allNan = pointSeries({ 0, nan, nan, nan, 0 });
    EXPECT_EQ(keptIndices(allNan, downsampleLTTB(allNan, 3)), (QList<qsizetype> { 0, 1, 4 }));
}

namespace {

// The plain search, one point after another, as the reduction is defined.
QList<ChartPoint> plainLTTB(const QList<ChartPoint>& p, int threshold)
{
    const qsizetype n = p.size();
    QList<ChartPoint> result { p[0] };
    const double bucketSize = double(n - 2) / double(threshold - 2);
    qsizetype a = 0;
    for (int i = 0; i <= threshold - 3; ++i) {
        const qsizetype bucketStart = qsizetype(i * bucketSize) + 1;
        const qsizetype bucketEnd = std::min<qsizetype>(qsizetype((i + 1) * bucketSize) + 1, n - 1);
        const qsizetype averageEnd = std::min<qsizetype>(qsizetype((i + 2) * bucketSize) + 1, n - 1);
        double sumX = 0;
        double sumY = 0;
        for (qsizetype j = bucketEnd; j < averageEnd; ++j) {
            sumX += p[j].date;
            sumY += p[j].value;
        }
        const double count = double(std::max<qsizetype>(averageEnd - bucketEnd, 1));
        const double avgX = sumX / count;
        const double avgY = sumY / count;
        qsizetype chosen = bucketStart;
        double best = -1;
        for (qsizetype j = bucketStart; j < bucketEnd; ++j) {
            const double area = std::abs((p[j].value - p[a].value) * (p[a].date - avgX) - (p[a].date - p[j].date) * (avgY - p[a].value));
            if (area > best) {
                best = area;
                chosen = j;
            }
        }
        result.append(p[chosen]);
        a = chosen;
    }
    result.append(p[n - 1]);
    return result;
}

} // namespace

TEST(Downsampling, ChoosesWhatThePlainSearchChooses)
{
    // Noisy, stepped (many equal areas), with NaNs, irregular dates; buckets
    // of one to dozens of points, odd and even lengths. Three series share
    // each round's dates: reduced side by side, each must choose what it
    // would alone.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    for (int round = 0; round < 60; ++round) {
        const qsizetype n = 3 + qsizetype(next() * 3000);
        std::vector<double> dates;
        std::array<std::vector<double>, 3> values;
        double date = 1'700'000'000;
        for (qsizetype i = 0; i < n; ++i) {
            date += round % 3 == 0 ? 30 : 1 + std::floor(next() * 90);
            dates.push_back(date);
            for (size_t k = 0; k < values.size(); ++k) {
                double value = (round + int(k)) % 4 == 1 ? std::floor(next() * 4) : next() * 100;
                if ((round + int(k)) % 5 == 2 && next() < 0.05)
                    value = std::nan("");
                values[k].push_back(value);
            }
        }
        std::array<QList<ChartPoint>, 3> inputs;
        for (size_t k = 0; k < values.size(); ++k)
            for (qsizetype i = 0; i < n; ++i)
                inputs[k].append({ dates[size_t(i)], values[k][size_t(i)] });
        for (int threshold : { 3, 4, 7, 500, int(n) - 1 }) {
            if (threshold < 3 || threshold >= n)
                continue;
            const std::array<QList<ChartPoint>, 3> together = downsampleLTTB<3>(
                dates.data(), { values[0].data(), values[1].data(), values[2].data() }, n, threshold);
            for (size_t k = 0; k < values.size(); ++k) {
                const QList<ChartPoint> want = plainLTTB(inputs[k], threshold);
                const QList<ChartPoint> alone = downsampleLTTB(inputs[k], threshold);
                ASSERT_EQ(alone.size(), want.size()) << round << " " << threshold;
                ASSERT_EQ(together[k].size(), want.size()) << round << " " << threshold;
                for (qsizetype i = 0; i < want.size(); ++i) {
                    ASSERT_EQ(alone[i].date, want[i].date)
                        << "round " << round << ", " << n << " to " << threshold << ", point " << i;
                    ASSERT_EQ(together[k][i].date, want[i].date)
                        << "series " << k << " of three, round " << round << ", " << n << " to " << threshold
                        << ", point " << i;
                    ASSERT_TRUE(together[k][i].value == want[i].value
                        || (std::isnan(together[k][i].value) && std::isnan(want[i].value)));
                }
            }
        }
    }
}
