// The dashboard with the fixture generator's 500 servers in 20 groups, at
// 1100 x 700 on the offscreen platform. Prints, in ms: the time from one
// poll's sample landing to the end of the list's repaint (median, 95th
// percentile, worst), the same with a search active, the rebuild after
// adding, regrouping and removing a server, and the first show; then the
// dashboard's CPU time per second at 100 polls a second over 10 s (the
// process with the dashboard shown less the same load without it), the
// "DashboardView.body" count per poll, and the resident memory with and
// without the dashboard.
//
//   build/bench/dashboard

#include "FixtureModel.h"
#include "ModelTestAccess.h"
#include "RunTimes.h"
#include "ui/dashboard/DashboardListView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/dashboard/ModelTasks.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

void report(const char* what, const std::vector<double>& times)
{
    std::printf("%-56s median %7.3f   p95 %7.3f   worst %7.3f ms   (%zu runs)\n", what, percentile(times, 0.5),
        percentile(times, 0.95), percentile(times, 1), times.size());
    std::fflush(stdout);
}

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// 100 polls a second for `seconds`, each a full model poll over canned output;
// returns the process's CPU seconds and the number of polls.
std::pair<double, int> pollLoad(FixtureModel& fixture, double seconds)
{
    AppViewModel& model = fixture.model();
    const QList<Server> servers = model.servers();
    int polls = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const Server server = servers[(polls * 37) % servers.size()];
        fixture.fleet().outputs.insert(server.id, CannedFleet::output(20 + polls % 60, 30 + polls % 50));
        startModelTask(model, [server](AppViewModel& m) { return m.pollServer(server); });
        ++polls;
    });
    // A real event loop: it sleeps between events, so CPU time is work done.
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    const double cpu = processCpuSeconds();
    timer.start();
    loop.exec();
    timer.stop();
    settle();
    return { processCpuSeconds() - cpu, polls };
}

// Sees the paint events of one widget.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }

    // Runs the event loop until a paint of the widget has been handled;
    // false when none came within `limitMs`.
    bool waitForPaint(int limitMs)
    {
        m_painted = false;
        QElapsedTimer limit;
        limit.start();
        while (!m_painted && limit.elapsed() < limitMs)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The paint handler has run once processEvents returned.
        return m_painted;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted = true;
        return false;
    }

private:
    bool m_painted = false;
};

DashboardView* makeDashboard(AppViewModel& model)
{
    auto* view = new DashboardView(model, [](const Server&, bool, QWidget*) { return nullptr; });
    view->resize(1100, 700);
    view->show();
    return view;
}

// The offscreen platform warns at every top-level show that it cannot pass
// size hints on; the figures read better without it.
QtMessageHandler defaultMessageHandler = nullptr;

void dropSizeHintWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")))
        defaultMessageHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    defaultMessageHandler = qInstallMessageHandler(dropSizeHintWarnings);
    QApplication app(argc, argv);
    constexpr int servers = 500;
    constexpr int groups = 20;
    constexpr int runs = 200;

    FixtureModel fixture;
    fixture.generate(servers, groups);
    AppViewModel& model = fixture.model();
    SystemColorScheme scheme(false);
    TarnelThemeRoot root(model, &scheme);
    settle();
    std::printf("%d servers in %d groups, %lld alerts, dashboard 1100 x 700\n", servers, groups,
        static_cast<long long>(model.alerts().size()));

    // Without the dashboard first: memory and the poll load on the model alone.
    const long withoutKb = residentKilobytes();
    const auto [bareCpu, barePolls] = pollLoad(fixture, 10);

    report("first show (build, lay out, paint)", timeRuns(20, [](int) {}, [&] {
        std::unique_ptr<DashboardView> view(makeDashboard(model));
        settle(); // the list lays out its rows and paints
        view->repaint();
    }));

    std::unique_ptr<DashboardView> view(makeDashboard(model));
    settle();
    QWidget* rows = view->list()->viewport();
    const long withKb = residentKilobytes();

    // Polls of servers in view (the first card's rows) and out of view.
    QList<Server> inView;
    for (const Server& server : model.servers())
        if (view->list()->rowRect(server.id).intersects(rows->rect()))
            inView.append(server);
    const auto poll = [&](const Server& server, int i) {
        fixture.poll(server, CannedFleet::output(20 + i % 60, 30 + i % 50));
    };
    const auto pollInView = [&](int i) { poll(inView[i % inView.size()], i); };
    const auto pollOutOfView = [&](int i) { poll(model.servers()[model.servers().size() - 1 - (i * 37) % 200], i); };
    // Until the list's next paint has ended (the window paints on its own
    // frame timer), or 200 ms when nothing is painted.
    PaintWatch watch(rows);
    const auto landed = [&] { watch.waitForPaint(200); };
    const auto landedFullRepaint = [&] {
        settle();
        rows->repaint();
    };
    std::printf("(%lld servers in view)\n", static_cast<long long>(inView.size()));
    report("poll in view: sample to the end of the repaint", timeRuns(runs, pollInView, landed));
    report("poll out of view: sample to the end of the refresh", timeRuns(runs, pollOutOfView, [&] { settle(); }));
    report("poll, then every row in view repainted", timeRuns(runs, pollInView, landedFullRepaint));

    view->setSearchText(QStringLiteral("node-1"));
    settle();
    inView.clear();
    for (const Server& server : model.servers())
        if (view->list()->rowRect(server.id).intersects(rows->rect()))
            inView.append(server);
    report("search active, poll in view: to the end of the repaint", timeRuns(runs, pollInView, landed));
    view->setSearchText(QString());
    settle();

    // The model's change is made untimed (it saves the server list); the
    // dashboard's rebuild, layout and repaint are timed.
    int extra = 0;
    report("rebuild after adding a server (to the repaint)", timeRuns(40, [&](int) {
        AppViewModelTestAccess::appendServers(model,
            { fixture.makeServer(QStringLiteral("extra-%1").arg(++extra), model.serverGroups()[3].id) });
    }, landed));
    report("rebuild after regrouping a server (to the repaint)", timeRuns(40, [&](int i) {
        model.setServerGroup(model.servers()[(i * 7) % servers].id, model.serverGroups()[i % groups].id);
    }, landed));
    report("rebuild after removing a server (to the repaint)", timeRuns(40, [&](int) {
        AppViewModelTestAccess::dropServer(model, model.servers().last().id);
    }, landed));

    const int refreshes = view->refreshCount();
    const auto [shownCpu, shownPolls] = pollLoad(fixture, 10);
    const double perPoll = double(view->refreshCount() - refreshes) / double(shownPolls);
    std::printf("100 polls/s for 10 s: process CPU %.3f s/s with the dashboard, %.3f s/s without: dashboard %.1f ms/s\n",
        shownCpu / 10, bareCpu / 10, (shownCpu - bareCpu) / 10 * 1000);
    std::printf("\"DashboardView.body\" per poll: %.3f (%d polls, %d without the dashboard)\n", perPoll, shownPolls,
        barePolls);
    std::printf("resident memory: %ld kB without the dashboard, %ld kB with it (+%ld kB)\n", withoutKb, withKb,
        withKb - withoutKb);
    return 0;
}
