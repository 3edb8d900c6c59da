// The application model monitoring a fleet: N servers (distinct ids, all on a
// loopback sshd) at a 5 s interval for a while, first 20 servers, then 200.
// Prints polls completed against polls due, poll latency (median, 95th
// percentile), CPU time per poll of this process and of its ssh children,
// and the peak resident memory after each run.
//
//   build/bench/fleet [seconds per run, default 120]
//
// Needs the test accounts of scripts/test-env (run as root).

#include "QuietAlerts.h"
#include "alerts/AlertService.h"
#include "alerts/AlertSoundPlayer.h"
#include "alerts/AlertStateTracker.h"
#include "app/AppViewModel.h"
#include "app/Reachability.h"
#include "daemon/DalvernService.h"
#include "model/PerfProbe.h"
#include "model/PersistenceService.h"
#include "ssh/SSHService.h"
#include "store/StatsStore.h"
#include "support/SshdFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

struct Latencies {
    std::vector<double> collections; // seconds of each collection run
};

QCoro::Task<QString> timedRun(Latencies* latencies, QString command, Server server)
{
    const double start = PerfProbe::now();
    QString output;
    std::exception_ptr error;
    try {
        output = co_await SSHService::shared().execute(command, server);
    } catch (...) {
        error = std::current_exception();
    }
    latencies->collections.push_back(PerfProbe::now() - start);
    if (error)
        std::rethrow_exception(error);
    co_return output;
}

double cpuSeconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void runFleet(const SshdFixture& sshd, int count, int seconds)
{
    const double interval = 5;
    QTemporaryDir folder;
    PersistenceService persistence(folder.path());
    QList<Server> servers;
    for (int i = 0; i < count; ++i) {
        Server server = sshd.keyServer();
        server.id = QUuid::createUuid();
        server.name = QStringLiteral("server-%1").arg(i);
        server.pollingInterval = interval;
        server.alertsEnabled = false; // measures polling, not alerting
        servers.append(server);
    }
    persistence.saveServers(servers);
    StatsStore store(folder.filePath(QStringLiteral("history.db")));
    AlertService alerts(std::make_unique<NoNotifications>());
    AlertStateTracker states;
    AlertSoundPlayer sound(std::make_unique<NoSound>(), AlertSoundPlayer::defaultSoundPath());
    ManualReachability reachability;
    Latencies latencies;

    AppViewModelServices services;
    services.persistence = &persistence;
    services.store = &store;
    services.alertService = &alerts;
    services.alertStates = &states;
    services.soundPlayer = &sound;
    services.reachability = &reachability;
    DalvernService dalvern(SSHService::shared());
    services.dalvern = &dalvern;
    services.clock = &Clock::system();
    services.savePasswords = [](SSHPasswords, QUuid) -> QCoro::Task<> {
        throw std::logic_error("The fleet benchmark saves no passwords");
        co_return;
    };
    services.commandRunner = [&latencies](QString command, Server server) {
        return timedRun(&latencies, command, server);
    };

    const double processBefore = cpuSeconds(RUSAGE_SELF);
    const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    {
        AppViewModel model(true, services);
        model.startMonitoring();
        QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), [] { QCoreApplication::exit(); });
        QCoreApplication::exec();
        model.stopMonitoring();
    }
    const double elapsed = double(wall.elapsed()) / 1000.0;
    // Each server is due once at its staggered start, then every interval.
    double due = 0;
    for (int i = 0; i < count; ++i) {
        const double start = double(i) * interval / double(count);
        due += std::floor((elapsed - start) / interval) + 1;
    }
    const double polls = double(latencies.collections.size());
    const double processCpu = cpuSeconds(RUSAGE_SELF) - processBefore;
    const double childrenCpu = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%d servers, %.0f s at a %.0f s interval\n", count, elapsed, interval);
    std::printf("  polls completed / due: %.0f / %.0f (%.1f%%)\n", polls, due, due > 0 ? polls / due * 100 : 0);
    std::printf("  poll latency: median %.1f ms, 95th percentile %.1f ms\n",
        percentile(latencies.collections, 0.5) * 1000, percentile(latencies.collections, 0.95) * 1000);
    std::printf("  CPU per poll: this process %.2f ms, ssh clients %.2f ms\n",
        polls > 0 ? processCpu / polls * 1000 : 0, polls > 0 ? childrenCpu / polls * 1000 : 0);
    std::printf("  peak resident memory so far: %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
    std::fflush(stdout);
}

// A docker command that answers at once, so the loopback "servers", which
// share this machine, cost what a small server's docker would.
constexpr char dockerStandIn[] = R"(#!/bin/sh
case "$1" in
ps) printf '%s\n' 'a1|web|nginx:1.25|Up 2 hours|running' 'b2|db|postgres:16|Up 3 days|running' ;;
stats) printf '%s\n' 'web|1.25%|12.5MiB / 1.9GiB' 'db|3.40%|512MiB / 1.9GiB' ;;
volume) printf '%s\n' 'pgdata|local|/var/lib/docker/volumes/pgdata/_data' ;;
esac
)";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
    QTemporaryDir standIn;
    QFile docker(standIn.filePath(QStringLiteral("docker")));
    if (!docker.open(QIODevice::WriteOnly) || docker.write(dockerStandIn) < 0)
        return 1;
    docker.close();
    // The test account must reach and run it.
    ::chmod(QFile::encodeName(standIn.path()).constData(), 0755);
    ::chmod(QFile::encodeName(docker.fileName()).constData(), 0755);
    SshdFixture sshd(SshdFixture::Options {
        2000, 2000, { QStringLiteral("PATH=") + standIn.path() + QStringLiteral(":/usr/local/bin:/usr/bin:/bin") } });
    const QString error = sshd.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(error));
        return 1;
    }
    runFleet(sshd, 20, seconds);
    runFleet(sshd, 200, seconds);
    return 0;
}
