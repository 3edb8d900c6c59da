// What a server's detail view costs when samples arrive: a new sample of its
// own server (45 containers, 4 disks, load, volumes) and a poll of another
// server, which the view should ignore at almost no cost. Each figure is the
// poll with the view open less the same poll with no view, both followed by
// the event loop's repaints; median and best of the runs, in ms.
//
// Then one drag move over the CPU chart at 7D (the fixture's week, about
// 1,950 samples of 45 containers): the move, the pan it makes at the end of
// the turn and the repaints, on the GUI thread.
//
//   build/bench/detail_update

#include "DetailFixture.h"
#include "model/PerfProbe.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/charts/data/ChartRecompute.h"
#include "ui/detail/DetailCharts.h"
#include "ui/detail/DockerPanel.h"
#include "ui/detail/ServerDetailView.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Counts the paint events of each widget class while installed.
class PaintCounter : public QObject {
public:
    std::map<QString, int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[QString::fromLatin1(watched->metaObject()->className())];
        return false;
    }
};

std::vector<double> timeRuns(int runs, const std::function<void()>& measured)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        measured();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times;
}

void report(const char* what, const std::vector<double>& withView, const std::vector<double>& without)
{
    std::printf("%-34s view's work: median %7.3f ms  best %7.3f ms   (poll alone: median %6.3f ms)\n", what,
        withView[withView.size() / 2] - without[without.size() / 2], withView.front() - without.front(),
        without[without.size() / 2]);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    Server own = fixture.makeServer(QStringLiteral("web-1"));
    own = fixture.addServer(own);
    const Server other = fixture.addServer(fixture.makeServer(QStringLiteral("db-1")));
    setDaemon(fixture, own, DalvernStatus::notInstalled());
    CannedSample sample;
    sample.mounts = { QStringLiteral("/"), QStringLiteral("/boot"), QStringLiteral("/data"), QStringLiteral("/srv") };
    pollWith(fixture, own, sample);
    pollWith(fixture, other, sample);

    constexpr int runs = 40;
    int step = 0;
    const auto pollOwn = [&] {
        fixture.clock().advance(30);
        sample.cpu = 10 + (++step % 50);
        pollWith(fixture, own, sample);
        settle();
    };
    const auto pollOther = [&] {
        fixture.clock().advance(30);
        pollWith(fixture, other, sample);
        settle();
    };
    const std::vector<double> ownAlone = timeRuns(runs, pollOwn);
    const std::vector<double> otherAlone = timeRuns(runs, pollOther);

    auto view = std::make_unique<ServerDetailView>(fixture.model(), own);
    view->resize(1000, 1400);
    view->show();
    settle();
    const std::vector<double> ownWithView = timeRuns(runs, pollOwn);
    const std::vector<double> otherWithView = timeRuns(runs, pollOther);
    report("new sample of its own server", ownWithView, ownAlone);
    report("poll of another server", otherWithView, otherAlone);

    answerHistoryLike(fixture, sample);
    fixture.model().setSelectedTimeRange(TimeRange::sevenDays);
    for (int i = 0; i < 20 && fixture.model().loadingHistory().contains(own.id); ++i)
        settle();
    settle();
    TimeSeriesChartView* chart = view->chartPanel(DetailSection::cpuChart)->chart();
    const auto send = [chart](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, chart->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(chart, &event);
    };
    const QPointF start = chart->layoutNow().plot.center();
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    double x = start.x();
    send(QEvent::MouseMove, QPointF(x += 10, start.y()), Qt::NoButton, Qt::LeftButton);
    settle();
    int step2 = 0;
    PaintCounter painted;
    app.installEventFilter(&painted);
    const std::vector<double> moves = timeRuns(runs, [&] {
        x += (++step2 % 2) ? 3 : -2; // back into the past, a little at a time
        send(QEvent::MouseMove, QPointF(x, start.y()), Qt::NoButton, Qt::LeftButton);
        settle();
    });
    app.removeEventFilter(&painted);
    send(QEvent::MouseButtonRelease, QPointF(x, start.y()), Qt::LeftButton, Qt::NoButton);
    std::printf("%-34s GUI thread: median %7.3f ms  best %7.3f ms   (%lld samples, %lld containers)\n",
        "one drag move at 7D", moves[moves.size() / 2], moves.front(),
        qlonglong(view->chartData().filtered().size()), qlonglong(view->chartData().slotTable()->containerCount()));
    const std::vector<double> computes = timeRuns(runs, [&] {
        PerfProbe quiet;
        const QSet<QString> charted
            = view->dockerPanel()->chartedContainers(fixture.model().latestStats().value(own.id).docker);
        recomputeChartData(fixture.model(), own.id, quiet, view->chartData().slotTable(), &charted);
    });
    std::printf("  of which the chart data:          median %7.3f ms  best %7.3f ms\n", computes[computes.size() / 2],
        computes.front());
    std::printf("  painted per move:");
    for (const auto& [name, count] : painted.counts)
        std::printf(" %s %.1f", qPrintable(name), double(count) / runs);
    std::printf("\n");
    return 0;
}
