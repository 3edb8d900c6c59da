#include "ui/charts/data/Downsampling.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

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

    double area(const ChartPoint& p) const { return std::abs((p.value - ay) * (ax - avgX) - (ax - p.date) * (avgY - ay)); }
};

// The bucket's point with the largest area: the earliest of equal ones, and
// NaN never wins (a bucket of NaN areas keeps its first point), as a strict
// search one point after another would choose. The largest area is found
// first (a maximum does not depend on the order it is taken in, so two lanes
// of two run side by side), then its first point: no comparison waits on the
// one before, and each bucket already waits on the point chosen before it.
// areas: room for one per point of the bucket.
qsizetype largestTriangle(const ChartPoint* p, qsizetype bucketStart, qsizetype bucketEnd, const Corners& c, double* areas)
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
        const __m128d first = _mm_loadu_pd(&p[k].date);
        const __m128d second = _mm_loadu_pd(&p[k + 1].date);
        const __m128d dates = _mm_unpacklo_pd(first, second);
        const __m128d values = _mm_unpackhi_pd(first, second);
        return _mm_andnot_pd(sign,
            _mm_sub_pd(_mm_mul_pd(_mm_sub_pd(values, ay), width), _mm_mul_pd(_mm_sub_pd(ax, dates), height)));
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
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, one);
    largest = std::max(lanes[0], lanes[1]);
#endif
    for (; j < bucketEnd; ++j) {
        const double area = c.area(p[j]);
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

// The average of p[from, to): dates and values summed in order, each divided
// by the count (at least one). Both lanes of one division are the scalar ones.
ChartPoint averageOf(const ChartPoint* p, qsizetype from, qsizetype to)
{
    const double count = double(std::max<qsizetype>(to - from, 1));
    ChartPoint average;
#if defined(__SSE2__)
    __m128d sums = _mm_setzero_pd();
    for (qsizetype j = from; j < to; ++j)
        sums = _mm_add_pd(sums, _mm_loadu_pd(&p[j].date));
    _mm_storeu_pd(&average.date, _mm_div_pd(sums, _mm_set1_pd(count)));
#else
    double sumX = 0;
    double sumY = 0;
    for (qsizetype j = from; j < to; ++j) {
        sumX += p[j].date;
        sumY += p[j].value;
    }
    average = { sumX / count, sumY / count };
#endif
    return average;
}

} // namespace

QList<ChartPoint> downsampleLTTB(const QList<ChartPoint>& points, int threshold)
{
    if (threshold < 3 || threshold >= points.size())
        return points;
    return downsampleLTTB(points.constData(), points.size(), threshold);
}

QList<ChartPoint> downsampleLTTB(const ChartPoint* p, qsizetype n, int threshold)
{
    if (threshold < 3 || threshold >= n)
        return QList<ChartPoint>(p, p + n);

    QList<ChartPoint> result(threshold);
    ChartPoint* out = result.data();
    *out++ = p[0];

    // The bucket bounds are truncated products of a double bucket size; the
    // exact products decide which points fall into the last buckets.
    const double bucketSize = double(n - 2) / double(threshold - 2);
    QVarLengthArray<qsizetype, 512> bounds(threshold);
    for (int i = 0; i < threshold; ++i)
        bounds[i] = std::min<qsizetype>(qsizetype(i * bucketSize) + 1, n - 1);
    // Each bucket's third corner, the next bucket's average, depends on no
    // choice: all of them first, so the choices wait only on each other.
    // The range is bounded by n - 1 (the last point never enters an
    // average), and an empty range averages to (0, 0).
    QVarLengthArray<ChartPoint, 512> averages(threshold - 2);
    for (int i = 0; i <= threshold - 3; ++i)
        averages[i] = averageOf(p, bounds[i + 1], bounds[i + 2]);
    QVarLengthArray<double, 256> areas(qsizetype(bucketSize) + 2);
    qsizetype a = 0;
    for (int i = 0; i <= threshold - 3; ++i) {
        const qsizetype bucketStart = qsizetype(i * bucketSize) + 1;
        const Corners corners { p[a].date, p[a].value, averages[i].date, averages[i].value };
        const qsizetype chosen = largestTriangle(p, bucketStart, bounds[i + 1], corners, areas.data());
        *out++ = p[chosen];
        a = chosen;
    }
    *out = p[n - 1];
    return result;
}
