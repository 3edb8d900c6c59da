// Chart data over a 30-day history as the model holds it (2,000 stored points
// with raw samples at the end, then 2,000 live polls; four disks; 20 and then
// 200 containers, some stopping and starting). Prints the milliseconds per
// recomputation (median, 95th percentile), the ratio to one bare pass that
// only reads every value, and the first band lookup of a series. A
// recomputation is a moved window over the same samples (a drag): it keeps
// the table of the one before and replaces its result; the first one, which
// reads every sample and container name into the table, is given apart, with
// every container charted and with five (a detail view charts the containers
// whose rows are open). The ratio depends on what the caches
// hold: it is printed as the pans run (each bare pass after a computation)
// and again with both started from memory (the caches flushed before each).
//
//   build/bench/chart_data [repetitions, default 30]

#include "ChartHistorySupport.h"
#include "RunTimes.h"

#include "model/PerfProbe.h"
#include "ui/charts/data/ServerChartData.h"
#include "ui/charts/data/VectorUpperHalves.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Reads every value compute reads, and nothing more; from the same clean
// vector state compute starts its loops in.
double barePass(const QList<ServerStats>& samples)
{
    clearVectorUpperHalves();
    double sum = 0;
    for (const ServerStats& s : samples) {
        sum += double(s.timestamp.toMSecsSinceEpoch()) + s.cpu.usagePercent + s.memory.usedMB + s.memory.totalMB;
        for (double load : s.loadAverage)
            sum += load;
        for (const DiskStats& d : s.disk)
            sum += d.usedGB + d.totalGB;
        for (const DockerContainer& c : s.docker.containers)
            if (c.state == ContainerState::running)
                sum += c.cpuPercent + c.memoryUsageMB;
    }
    return sum;
}

// Writes over more memory than the caches hold.
void flushCaches()
{
    static std::vector<char> block(size_t(256) << 20, 1);
    for (size_t k = 0; k < block.size(); k += 64)
        block[k] = char(block[k] + 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    const double now = 1'700'000'000;
    const ChartWindow window { now - 30 * 86400.0, now };
    std::printf("chart data: 30-day window, %d repetitions\n", repetitions);
    for (int containers : { 20, 200 }) {
        const QList<ServerStats> samples = chartbench::thirtyDayHistory(now, containers);
        std::vector<double> computeTimes;
        std::vector<double> firstTimes;
        std::vector<double> firstChartedTimes;
        std::vector<double> bareTimes;
        volatile double sink = 0;
        qsizetype points = 0;
        for (int r = 0; r < repetitions; ++r) {
            const double start = PerfProbe::now();
            const ServerChartData first = ServerChartData::compute(samples, window);
            firstTimes.push_back(PerfProbe::now() - start);
        }
        // As the detail view computes: only the containers whose rows are
        // open get series, five here.
        QSet<QString> charted;
        for (int c = 0; c < 5; ++c)
            charted.insert(QStringLiteral("service-%1").arg(c));
        for (int r = 0; r < repetitions; ++r) {
            const double start = PerfProbe::now();
            const ServerChartData first = ServerChartData::compute(samples, window, {}, &charted);
            firstChartedTimes.push_back(PerfProbe::now() - start);
        }
        // A drag: the window moves back a minute per move over the same
        // samples, each computation keeping the table of the one before and
        // replacing its result, as the detail view does.
        ServerChartData shown = ServerChartData::compute(samples, window);
        for (int r = 0; r < repetitions; ++r) {
            const ChartWindow moved { window.start - 60.0 * (r + 1), window.end - 60.0 * (r + 1) };
            double start = PerfProbe::now();
            shown = ServerChartData::compute(samples, moved, shown.slotTable());
            computeTimes.push_back(PerfProbe::now() - start);
            points = shown.cpu.size();
            start = PerfProbe::now();
            sink = sink + barePass(samples);
            bareTimes.push_back(PerfProbe::now() - start);
        }
        const ServerChartData data = ServerChartData::compute(samples, window);
        double start = PerfProbe::now();
        const qsizetype bands = data.bandPoints(QStringLiteral("container.service-1.cpu")).size();
        const double firstBand = PerfProbe::now() - start;
        start = PerfProbe::now();
        data.bandPoints(QStringLiteral("container.service-1.cpu"));
        const double keptBand = PerfProbe::now() - start;

        // Both from memory.
        std::vector<double> coldCompute;
        std::vector<double> coldBare;
        for (int r = 0; r < repetitions; ++r) {
            const ChartWindow moved { window.start - 60.0 * (r + 1), window.end - 60.0 * (r + 1) };
            flushCaches();
            double start = PerfProbe::now();
            shown = ServerChartData::compute(samples, moved, shown.slotTable());
            coldCompute.push_back(PerfProbe::now() - start);
            flushCaches();
            start = PerfProbe::now();
            sink = sink + barePass(samples);
            coldBare.push_back(PerfProbe::now() - start);
        }
        const double median = percentile(computeTimes, 0.5);
        std::printf("  %3d containers, %lld samples: compute median %.2f ms, p95 %.2f ms, best %.2f ms; bare pass %.2f ms; "
                    "ratio %.1f; %lld cpu points, %lld container series\n",
            containers, qlonglong(samples.size()), median * 1000, percentile(computeTimes, 0.95) * 1000,
            percentile(computeTimes, 0) * 1000,
            percentile(bareTimes, 0.5) * 1000, median / percentile(bareTimes, 0.5), qlonglong(points),
            qlonglong(data.containerSeries.size()));
        std::printf("       from memory: compute median %.2f ms, bare pass %.2f ms, ratio %.1f\n",
            percentile(coldCompute, 0.5) * 1000, percentile(coldBare, 0.5) * 1000,
            percentile(coldCompute, 0.5) / percentile(coldBare, 0.5));
        std::printf("       first computation (table made): median %.2f ms, best %.2f ms\n",
            percentile(firstTimes, 0.5) * 1000, percentile(firstTimes, 0) * 1000);
        std::printf("       first computation, 5 containers charted: median %.2f ms, best %.2f ms\n",
            percentile(firstChartedTimes, 0.5) * 1000, percentile(firstChartedTimes, 0) * 1000);
        std::printf("       band points of one key: first %.3f ms (%lld buckets), again %.4f ms\n", firstBand * 1000,
            qlonglong(bands), keptBand * 1000);
    }
    return 0;
}
