#include "ui/charts/data/Downsampling.h"

#include <algorithm>
#include <cmath>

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

    QList<ChartPoint> result;
    result.reserve(threshold);
    result.append(p[0]);

    // The bucket bounds are truncated products of a double bucket size; the
    // exact products decide which points fall into the last buckets.
    const double bucketSize = double(n - 2) / double(threshold - 2);
    qsizetype a = 0;
    for (int i = 0; i <= threshold - 3; ++i) {
        const qsizetype bucketStart = qsizetype(i * bucketSize) + 1;
        const qsizetype bucketEnd = std::min<qsizetype>(qsizetype((i + 1) * bucketSize) + 1, n - 1);
        // The next bucket, bounded by n - 1: the last point never enters an
        // average, and an empty range averages to (0, 0).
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

        const double ax = p[a].date;
        const double ay = p[a].value;
        const auto area = [&](qsizetype j) {
            return std::abs((p[j].value - ay) * (ax - avgX) - (ax - p[j].date) * (avgY - ay));
        };
        // Two interleaved searches (even and odd offsets) do not wait on each
        // other's comparisons; strict: the earliest wins ties, NaN never wins.
        qsizetype chosen = bucketStart;
        double best = -1;
        qsizetype chosenNext = bucketStart;
        double bestNext = -1;
        qsizetype j = bucketStart;
        for (; j + 1 < bucketEnd; j += 2) {
            const double even = area(j);
            const double odd = area(j + 1);
            if (even > best) {
                best = even;
                chosen = j;
            }
            if (odd > bestNext) {
                bestNext = odd;
                chosenNext = j + 1;
            }
        }
        if (j < bucketEnd && area(j) > best) {
            best = area(j);
            chosen = j;
        }
        if (bestNext > best || (bestNext == best && chosenNext < chosen))
            chosen = chosenNext;
        result.append(p[chosen]);
        a = chosen;
    }
    result.append(p[n - 1]);
    return result;
}
