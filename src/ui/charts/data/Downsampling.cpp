#include "ui/charts/data/Downsampling.h"

#include "ui/charts/data/VectorUpperHalves.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The triangle's corners: the point kept before (ax, ay) and the next
// bucket's average (avgX, avgY). Every area is computed as
// |(value - ay) * (ax - avgX) - (ax - date) * (avgY - ay)|, in that order, so
// the paired search below chooses what a plain one would.
struct Corners {
    double ax;
    double ay;
    double avgX;
    double avgY;

    double area(double date, double value) const
    {
        return std::abs((value - ay) * (ax - avgX) - (ax - date) * (avgY - ay));
    }
};

// The bucket's point with the largest area: the earliest of equal ones, and
// NaN never wins (a bucket of NaN areas keeps its first point), as a strict
// search one point after another would choose. The largest area is found
// first (a maximum does not depend on the order it is taken in, so two lanes
// of two run side by side), then its first point: no comparison waits on the
// one before, and each bucket already waits on the point chosen before it.
// areas: room for one per point of the bucket.
// Inlined into each series' step, so the searches of a group interleave.
inline __attribute__((always_inline)) qsizetype largestTriangle(const double* dates, const double* values,
    qsizetype bucketStart, qsizetype bucketEnd, const Corners& c, double* areas)
{
    double largest = -1;
    qsizetype j = bucketStart;
#if defined(__SSE2__)
    const __m128d ay = _mm_set1_pd(c.ay);
    const __m128d ax = _mm_set1_pd(c.ax);
    const __m128d width = _mm_set1_pd(c.ax - c.avgX);
    const __m128d height = _mm_set1_pd(c.avgY - c.ay);
    const __m128d sign = _mm_set1_pd(-0.0);
    const auto areasOf = [&](qsizetype k) {
        const __m128d date = _mm_loadu_pd(dates + k);
        const __m128d value = _mm_loadu_pd(values + k);
        return _mm_andnot_pd(sign,
            _mm_sub_pd(_mm_mul_pd(_mm_sub_pd(value, ay), width), _mm_mul_pd(_mm_sub_pd(ax, date), height)));
    };
    // _mm_max_pd answers its second operand when either is NaN: NaN areas
    // drop out.
    __m128d one = _mm_set1_pd(-1);
    __m128d two = one;
    for (; j + 3 < bucketEnd; j += 4) {
        const __m128d first = areasOf(j);
        const __m128d second = areasOf(j + 2);
        _mm_storeu_pd(areas + (j - bucketStart), first);
        _mm_storeu_pd(areas + (j + 2 - bucketStart), second);
        one = _mm_max_pd(first, one);
        two = _mm_max_pd(second, two);
    }
    for (; j + 1 < bucketEnd; j += 2) {
        const __m128d pair = areasOf(j);
        _mm_storeu_pd(areas + (j - bucketStart), pair);
        one = _mm_max_pd(pair, one);
    }
    one = _mm_max_pd(one, two);
    one = _mm_max_pd(one, _mm_unpackhi_pd(one, one));
    largest = _mm_cvtsd_f64(one);
#endif
    for (; j < bucketEnd; ++j) {
        const double area = c.area(dates[j], values[j]);
        areas[j - bucketStart] = area;
        if (area > largest)
            largest = area;
    }
    if (largest < 0)
        return bucketStart;
    const qsizetype length = bucketEnd - bucketStart;
#if defined(__SSE2__)
    if (length <= 64) {
        // Every equal area marked in one word, the lowest mark taken: no
        // branch waits on where the largest one lies.
        const __m128d target = _mm_set1_pd(largest);
        quint64 marks = 0;
        qsizetype k = 0;
        for (; k + 1 < length; k += 2)
            marks |= quint64(_mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(areas + k), target))) << k;
        if (k < length && areas[k] == largest)
            marks |= quint64(1) << k;
        return bucketStart + qsizetype(__builtin_ctzll(marks));
    }
#endif
    for (qsizetype k = 0; k < length; ++k)
        if (areas[k] == largest)
            return bucketStart + k;
    return bucketStart;
}

} // namespace

QList<ChartPoint> downsampleLTTB(const QList<ChartPoint>& points, int threshold)
{
    if (threshold < 3 || threshold >= points.size())
        return points;
    std::vector<double> dates;
    std::vector<double> values;
    dates.reserve(size_t(points.size()));
    values.reserve(size_t(points.size()));
    for (const ChartPoint& point : points) {
        dates.push_back(point.date);
        values.push_back(point.value);
    }
    return downsampleLTTB<1>(dates.data(), { values.data() }, points.size(), threshold)[0];
}

template<size_t Count>
std::array<QList<ChartPoint>, Count> downsampleLTTB(
    const double* dates, const std::array<const double*, Count>& values, qsizetype n, int threshold)
{
    std::array<QList<ChartPoint>, Count> result;
    if (threshold < 3 || threshold >= n) {
        for (size_t k = 0; k < Count; ++k) {
            result[k].resize(n);
            ChartPoint* out = result[k].data();
            for (qsizetype i = 0; i < n; ++i)
                out[i] = { dates[i], values[k][i] };
        }
        return result;
    }
    clearVectorUpperHalves();
    std::array<ChartPoint*, Count> out;
    for (size_t k = 0; k < Count; ++k) {
        result[k].resize(threshold);
        out[k] = result[k].data();
    }
    const auto keep = [&](size_t k, qsizetype i) { *out[k]++ = { dates[i], values[k][i] }; };
    for (size_t k = 0; k < Count; ++k)
        keep(k, 0);

    // The bucket bounds are truncated products of a double bucket size; the
    // exact products decide which points fall into the last buckets.
    const double bucketSize = double(n - 2) / double(threshold - 2);
    QVarLengthArray<qsizetype, 512> bounds(threshold);
    for (int i = 0; i < threshold; ++i)
        bounds[i] = std::min<qsizetype>(qsizetype(i * bucketSize) + 1, n - 1);
    // Each bucket's third corner, the next bucket's average, depends on no
    // choice: all of them first, so the choices wait only on each other.
    // The range is bounded by n - 1 (the last point never enters an
    // average), an empty range averages to (0, 0), and the sums are taken in
    // order, each divided by the count.
    const int buckets = threshold - 2;
    QVarLengthArray<double, 512> averageDates(buckets);
    QVarLengthArray<std::array<double, Count>, 512> averageValues(buckets);
    for (int i = 0; i < buckets; ++i) {
        const qsizetype from = bounds[i + 1];
        const qsizetype to = bounds[i + 2];
        const double count = double(std::max<qsizetype>(to - from, 1));
        double dateSum = 0;
        std::array<double, Count> valueSums {};
        for (qsizetype j = from; j < to; ++j) {
            dateSum += dates[j];
            for (size_t k = 0; k < Count; ++k)
                valueSums[k] += values[k][j];
        }
        averageDates[i] = dateSum / count;
        for (size_t k = 0; k < Count; ++k)
            averageValues[i][k] = valueSums[k] / count;
    }

    const qsizetype areaRoom = qsizetype(bucketSize) + 2;
    QVarLengthArray<double, 512> areas(areaRoom * qsizetype(Count));
    std::array<qsizetype, Count> chosen {};
    for (int i = 0; i < buckets; ++i) {
        const qsizetype bucketStart = qsizetype(i * bucketSize) + 1;
        for (size_t k = 0; k < Count; ++k) {
            const qsizetype a = chosen[k];
            const Corners corners { dates[a], values[k][a], averageDates[i], averageValues[i][k] };
            chosen[k] = largestTriangle(
                dates, values[k], bucketStart, bounds[i + 1], corners, areas.data() + qsizetype(k) * areaRoom);
            keep(k, chosen[k]);
        }
    }
    for (size_t k = 0; k < Count; ++k)
        keep(k, n - 1);
    return result;
}

template std::array<QList<ChartPoint>, 1> downsampleLTTB<1>(
    const double*, const std::array<const double*, 1>&, qsizetype, int);
template std::array<QList<ChartPoint>, 2> downsampleLTTB<2>(
    const double*, const std::array<const double*, 2>&, qsizetype, int);
template std::array<QList<ChartPoint>, 3> downsampleLTTB<3>(
    const double*, const std::array<const double*, 3>&, qsizetype, int);
