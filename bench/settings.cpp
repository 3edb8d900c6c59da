// The settings window's heavy paths: the configuration export with metrics
// for 20 and 200 servers holding seven days of samples at 60 s (time, peak
// resident memory, bytes written), the first paint of the Data and Daemon
// panes with 500 servers, and the history estimates, which must not grow
// with the number of servers.
//
//   build/bench/settings

#include "FixtureModel.h"
#include "ModelTestAccess.h"
#include "support/RunTask.h"
#include "ui/settings/ConfigurationExport.h"
#include "ui/settings/DaemonPane.h"
#include "ui/settings/DaemonUpgradeSession.h"
#include "ui/settings/DataPane.h"
#include "ui/settings/HistoryText.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Comes to 10080. The 60 s spacing is written again where weekOfSamples steps its timestamps, so a
// change of interval has to be made in both places.
constexpr int samplesPerServer = 7 * 24 * 60; // seven days at 60 s

// Runs three passes because handling one event can post others, such as a layout request that
// leads to a paint. It is a fixed count, not a wait for idle, so a longer chain of events stays
// queued.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Linux gives ru_maxrss in kilobytes, as the high-water mark of the whole process life. It never
// falls when memory is freed, so a difference of two readings is zero if the work between them
// stayed below an earlier peak.
long peakResidentKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

Server benchServer(int index)
{
    Server server = Server::makeNew();
    server.name = QStringLiteral("server-%1").arg(index);
    server.hostname = server.name + QStringLiteral(".example.net");
    server.username = QStringLiteral("deploy");
    server.authMethod = AuthMethod::sshKey(QStringLiteral("~/.ssh/id_ed25519"));
    return server;
}

// A week of samples, made on a worker thread as the store's reader would
// hand them over; one server's at a time, like the export asks.
QFuture<QList<ServerStats>> weekOfSamples(QUuid serverId, QDateTime from, QDateTime)
{
    // Captures by value because the lambda runs on a pool thread after this function has returned.
    // The end of the requested range is ignored: the result is a full week from `from`, whatever
    // was asked.
    return QtConcurrent::run([serverId, from] {
        QList<ServerStats> samples;
        samples.reserve(samplesPerServer);
        for (int i = 0; i < samplesPerServer; ++i) {
            ServerStats s;
            s.id = QUuid::createUuid();
            s.serverId = serverId;
            // The first sample lies 60 s after `from` and the last, i = 10079, at 604800 s,
            // exactly seven days after it.
            s.timestamp = from.addSecs(60 * (i + 1));
            s.cpu.usagePercent = 20 + (i % 50);
            s.cpu.coreCount = 4;
            // The second and third values add up to the first: i = 1500 gives 2500 and 5500,
            // together 8000.
            s.memory = { 8000, double(2000 + i % 1000), double(6000 - i % 1000), 25 };
            s.uptime = QStringLiteral("up 3 days");
            s.loadAverage = { 0.5, 0.25, 0.125 };
            samples.append(s);
        }
        return samples;
    });
}

// Builds the server list before the first memory reading, so the printed growth leaves it out. The
// file's size must be read before returning, as the temporary folder is deleted with `dir`.
void exportFleet(int servers)
{
    ConfigurationExport content;
    for (int i = 0; i < servers; ++i)
        content.servers.append(benchServer(i));
    content.includeMetrics = true;
    content.appVersion = QStringLiteral("1.0.0");
    content.startedAt = QDateTime::currentDateTimeUtc();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.json"));
    const long before = peakResidentKilobytes();
    QElapsedTimer timer;
    timer.start();
    // The samples are generated while the export runs, so their cost is part of the measured time
    // and memory. A returned error only marks the printed line; the benchmark goes on.
    const std::optional<QString> error = runTask(writeConfigurationExport(
        content, &weekOfSamples, [] { return QDateTime::currentDateTimeUtc(); }, path));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const long after = peakResidentKilobytes();
    // Resident memory is divided by 1024 from kilobytes, while the file size is in units of a
    // million bytes, so the two MB figures differ slightly in scale.
    std::printf("export, %3d servers x %d samples   %7.2f s   peak RSS %6.1f MB (+%.1f MB)   %8.1f MB written%s\n",
        servers, samplesPerServer, seconds, after / 1024.0, (after - before) / 1024.0,
        QFileInfo(path).size() / 1e6, error ? " FAILED" : "");
    std::fflush(stdout);
}

// Times construction, layout and painting of a new pane in each run, so no run profits from a
// widget already shown. `make` must return a heap widget that nothing else deletes, and `runs`
// must be at least 1, since the report reads the first and last time.
template <typename Make>
void firstPaint(const char* what, int runs, Make make)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        QWidget* pane = make();
        pane->resize(620, 500);
        pane->show();
        settle();
        (void)pane->grab();
        // Taken before the delete, which keeps teardown out of the figure.
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        delete pane;
        // Drains what the deleted pane left queued, so the next run isn't charged for it.
        settle();
    }
    std::sort(times.begin(), times.end());
    // For an even number of runs this is the upper of the two middle values: with 10 runs,
    // times[5], the sixth smallest.
    std::printf("%-44s best %7.1f ms   median %7.1f ms   worst %7.1f ms   (%d runs)\n", what, times.front(),
        times[times.size() / 2], times.back(), runs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin when constructed. A value
    // already set is kept, so the benchmark can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Smaller first: peak memory only grows.
    exportFleet(20);
    exportFleet(200);

    constexpr int servers = 500;
    FixtureModel fixture;
    fixture.generate(servers);
    AppViewModel& model = fixture.model();
    for (int i = 0; i < servers; ++i) {
        // Indexes 0, 3, up to 498 get "7", which makes 167 of the 500 servers; the other 333 get
        // the current version.
        const QString version = i % 3 == 0 ? QStringLiteral("7") : DalvernService::currentVersion;
        AppViewModelTestAccess::setDaemonStatus(model, model.servers()[i].id,
            DalvernStatus::installed(version, fixture.clock().wallNow()));
    }
    SystemColorScheme scheme(false);
    TarnelThemeRoot root(model, &scheme);
    const SettingsEnvironment environment = SettingsEnvironment().withDefaults(model);
    DaemonUpgradeSession session(model, environment.upgrade);
    std::printf("%d servers, %lld with an older daemon\n", servers,
        static_cast<long long>(model.serversNeedingDaemonUpdate().size()));
    firstPaint("Data pane, first paint", 10, [&] { return new DataPane(model, environment); });
    firstPaint("Daemon pane, first paint", 10, [&] { return new DaemonPane(model, session); });

    // The estimates are arithmetic on the policy: the same for 1 and 500 servers.
    const RetentionPolicy policy = HistorySetting::presets()[2];
    for (const qint64 count : { qint64(1), qint64(servers) }) {
        QElapsedTimer timer;
        timer.start();
        constexpr int calls = 20000;
        // Adding up the lengths uses each result, so the calls can't be dropped as dead code, and
        // gives the average length printed below.
        qsizetype length = 0;
        for (int i = 0; i < calls; ++i)
            length += historySummaryText(count, policy).size();
        std::printf("history summary for %3lld servers              %7.3f us a call (%lld chars)\n",
            static_cast<long long>(count), double(timer.nsecsElapsed()) / 1e3 / calls, static_cast<long long>(length / calls));
    }
    return 0;
}
