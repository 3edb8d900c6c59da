// Painting a chart card of 6 series x 500 points with bands and gaps into an
// image at pixel ratio 1 and 2: milliseconds per full frame (inputs changed,
// the plot layer drawn again), per hover-only frame (the pointer moved: the
// cached layer, cursor and tooltip), and a full frame of one series split
// into 100 raw runs of 50 points (5,000 points in all).
//
//   build/bench/chart_paint [frames, default 200]

#include "ui/charts/TimeSeriesChartView.h"

#include "QuietServices.h"
#include "app/AppViewModel.h"
#include "daemon/DalvernService.h"
#include "model/PerfProbe.h"
#include "model/PersistenceService.h"
#include "ssh/SSHService.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Both are in seconds: the start counts from the Unix epoch and the span is 604,800 s. All dates
// in this benchmark derive from them, so no result depends on the current time.
constexpr double start = 1'700'000'000;
constexpr double span = 7 * 86400.0;

// 500 points over the week with two 6-hour gaps per series; the first three
// series also carry 250 averaged buckets and their raw runs.
TimeSeriesChartInputs weekOfSixSeries()
{
    static const QColor colours[] = { QColor(0, 122, 255), QColor(175, 82, 222), QColor(255, 149, 0),
        QColor(52, 199, 89), QColor(142, 142, 147), QColor(255, 59, 48) };
    TimeSeriesChartInputs inputs;
    inputs.title = QStringLiteral("Six series");
    inputs.unit = QStringLiteral("%");
    inputs.timeWindow = { start, start + span };
    // The gaps start at 30% and 70% of the week and last 21,600 s each. They belong to the inputs
    // as a whole, so the six series share them.
    for (int g = 0; g < 2; ++g)
        inputs.dataGaps.append({ start + span * (0.3 + 0.4 * g), start + span * (0.3 + 0.4 * g) + 21600 });
    for (int s = 0; s < 6; ++s) {
        ChartSeries series { QStringLiteral("series %1").arg(s), colours[s], {}, {}, std::nullopt };
        for (int i = 0; i < 500; ++i) {
            // Dividing by 499 rather than 500 puts the last point exactly on the window's end.
            const double date = start + span * i / 499.0;
            // Each series sits 4.5 higher than the one before: the first swings between 20 and 60,
            // the last between 42.5 and 82.5, so the curves overlap but stay within 0 to 100.
            series.data.append({ date, 40 + 15 * s * 0.3 + 20 * std::sin(i * 0.07 + s) });
        }
        if (s < 3) {
            // The buckets fill the first half of the week only, 1,209.6 s each, and the raw runs
            // below take over from the middle on.
            for (int b = 0; b < 250; ++b) {
                const double date = start + span * 0.5 * b / 250.0;
                const double v = 40 + 20 * std::sin(b * 0.1 + s);
                series.band.append({ date, span * 0.5 / 250.0, v, v - 8, v + 8 });
            }
            // The raw points of the second half are cut at 70%, where the second gap starts:
            // points 250 to 349 go to the first run, 350 to 499 to the second. Series without a
            // band keep an empty optional instead of runs.
            QList<ChartRun> runs { {}, {} };
            for (const ChartPoint& p : series.data)
                if (p.date > start + span * 0.5)
                    runs[p.date < start + span * 0.7 ? 0 : 1].append(p);
            series.rawSegments = runs;
        }
        inputs.series.append(series);
    }
    return inputs;
}

TimeSeriesChartInputs manyRuns()
{
    TimeSeriesChartInputs inputs;
    inputs.title = QStringLiteral("Flapping container");
    inputs.timeWindow = { start, start + span };
    // The optional holds an empty list from the start, because the loop below appends through it.
    ChartSeries series { QStringLiteral("cpu"), QColor(0, 122, 255), {}, {}, QList<ChartRun>() };
    for (int r = 0; r < 100; ++r) {
        ChartRun run;
        for (int i = 0; i < 50; ++i) {
            // The index runs on across the runs, so run 2 starts at 100 / 5000, 2% into the
            // window. Points are evenly spaced throughout and only the list structure separates
            // one run from the next.
            const double date = start + span * (r * 50 + i) / 5000.0;
            run.append({ date, 30 + 20 * std::sin((r * 50 + i) * 0.05) });
        }
        series.rawSegments->append(run);
        // The plain data gets one point per run, 100 in all, while the 5,000 points are in the raw
        // segments.
        series.data.append(run.first());
    }
    inputs.series.append(series);
    return inputs;
}

// Sorts its own copy, so the caller's times stay in frame order. The list must not be empty; the
// minimum of 10 frames in main ensures that.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Moves the pointer to x pixels from the plot's left edge and 40 below its top. sendEvent returns
// only after the card has handled the event, so the next render already sees the new position.
void hover(TimeSeriesChartView& card, double x)
{
    const QPointF at = card.layoutNow().plot.topLeft() + QPointF(x, 40);
    QMouseEvent move(QEvent::MouseMove, at, card.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&card, &move);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the QApplication is constructed, which reads it; a platform chosen by
    // the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;

    QTemporaryDir folder;
    // The folder, the persistence, the services and the model are declared in order of dependence,
    // so they are destroyed in reverse and none outlives what it points to.
    PersistenceService persistence(folder.path());
    QuietServices quiet(persistence, nullptr, SSHService::shared());
    quiet.services.commandRunner = [](QString, Server) -> QCoro::Task<QString> { co_return QString(); };
    AppViewModel model(false, quiet.services);

    std::printf("chart paint: 640-px card, %d frames each\n", frames);
    const TimeSeriesChartInputs six = weekOfSixSeries();
    const TimeSeriesChartInputs runs = manyRuns();
    for (qreal ratio : { 1.0, 2.0 }) {
        TimeSeriesChartView card(model);
        card.setInputs(six);
        card.resize(640, card.sizeHint().height());
        card.show();
        // The image has card size times ratio in device pixels, 1,280 wide at ratio 2. Setting the
        // same ratio on it keeps the card's own coordinates at 640.
        QImage image(card.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        std::vector<double> full, hoverOnly, runFrames;
        for (int f = 0; f < frames; ++f) {
            double t = PerfProbe::now();
            card.setInputs(six); // new inputs: the plot layer is drawn again
            card.render(&image);
            full.push_back(PerfProbe::now() - t);

            // The move is sent outside the timing. Its x steps by 5 from 20 to 515 and then starts
            // over, so the pointer is somewhere new in each frame.
            hover(card, 20 + (f % 100) * 5.0);
            t = PerfProbe::now();
            card.render(&image);
            hoverOnly.push_back(PerfProbe::now() - t);
        }
        // Switches from six series to one before the timing starts, so the first timed frame
        // replaces like with like.
        card.setInputs(runs);
        for (int f = 0; f < frames; ++f) {
            const double t = PerfProbe::now();
            card.setInputs(runs);
            card.render(&image);
            runFrames.push_back(PerfProbe::now() - t);
        }
        // The 95th percentile is read off a sorted copy, at index 190 for 200 frames.
        std::printf("  ratio %.0f: full frame %.2f ms (p95 %.2f, best %.2f), hover-only frame %.2f ms, 100 raw runs (5,000 points) %.2f ms\n",
            ratio, median(full) * 1000, [&] { auto v = full; std::sort(v.begin(), v.end()); return v[v.size() * 95 / 100] * 1000; }(),
            *std::min_element(full.begin(), full.end()) * 1000,
            median(hoverOnly) * 1000, median(runFrames) * 1000);
    }
    return 0;
}
