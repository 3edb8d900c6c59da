// The application model monitoring a fleet of loopback servers (distinct ids,
// one sshd per fleet), each fleet in an event loop of its own. Prints polls
// completed against polls due, failures (connect time-outs apart), poll
// latency, master connections up, and CPU per poll of this program, of its
// ssh clients and masters, and of the server side; resident memory.
//
//   build/bench/fleet [seconds] [canned|script COUNT:INTERVAL]...
//   default: 120 canned 200:10 canned 500:30 script 200:5
//
// canned: every session prints a sample recorded from the collection script
// at start (an sshd ForceCommand), so the server side costs one process per
// poll. script: the real collection script, with a docker stand-in.
// Polls that end after a fleet's time (those its own stop ended) count as
// neither completed nor failed. Needs the test accounts of scripts/test-env.

#include "FleetProcesses.h"
#include "QuietServices.h"
#include "app/AppViewModel.h"
#include "daemon/DalvernService.h"
#include "model/PerfProbe.h"
#include "model/PersistenceService.h"
#include "ssh/SSHService.h"
#include "store/StatsStore.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

struct FleetSpec {
    bool canned = true;
    int count = 0;
    double interval = 0;
};

struct Tally {
    bool counting = true;
    std::vector<double> latencies; // seconds of each completed run
    int failed = 0;
    int connectTimeouts = 0;
    QString firstFailure;
};

QCoro::Task<QString> countedRun(SSHService* ssh, Tally* tally, QString command, Server server)
{
    const double start = PerfProbe::now();
    QString output;
    std::exception_ptr error;
    QString text;
    try {
        output = co_await ssh->execute(command, server);
    } catch (const std::exception& failure) {
        error = std::current_exception();
        text = QString::fromUtf8(failure.what());
    }
    if (tally->counting) {
        if (!error) {
            tally->latencies.push_back(PerfProbe::now() - start);
        } else {
            ++tally->failed;
            if (text.contains(QLatin1String("timed out")))
                ++tally->connectTimeouts;
            if (tally->firstFailure.isEmpty())
                tally->firstFailure = text.trimmed().left(200);
        }
    }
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

// A docker command that answers at once, so the loopback "servers", which
// share this machine, cost what a small server's docker would.
constexpr char dockerStandIn[] = R"(#!/bin/sh
case "$1" in
ps) printf '%s\n' 'a1|web|nginx:1.25|Up 2 hours|running' 'b2|db|postgres:16|Up 3 days|running' ;;
stats) printf '%s\n' 'web|1.25%|12.5MiB / 1.9GiB' 'db|3.40%|512MiB / 1.9GiB' ;;
volume) printf '%s\n' 'pgdata|local|/var/lib/docker/volumes/pgdata/_data' ;;
esac
)";

// Files the test account reads: the docker stand-in and the recorded sample.
struct StandIns {
    QTemporaryDir folder;
    QString pathVariable;
    QString sample;

    bool write(const QString& name, const QByteArray& bytes, bool executable)
    {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0)
            return false;
        file.close();
        ::chmod(QFile::encodeName(file.fileName()).constData(), executable ? 0755 : 0644);
        return true;
    }
};

SshdFixture::Options sshdOptions(const StandIns& standIns, bool canned)
{
    SshdFixture::Options options { 4000, 4000, { standIns.pathVariable }, {} };
    if (canned)
        options.forceCommand = QStringLiteral("cat ") + standIns.sample;
    return options;
}

void runFleet(const StandIns& standIns, const FleetSpec& spec, int seconds)
{
    SshdFixture sshd(sshdOptions(standIns, spec.canned));
    if (const QString error = sshd.start(); !error.isEmpty()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(error));
        return;
    }
    QTemporaryDir runtime; // control sockets of this fleet alone
    SSHService ssh(QStringLiteral("/usr/bin/ssh"), runtime.path());
    QTemporaryDir folder;
    PersistenceService persistence(folder.path());
    QList<Server> servers;
    for (int i = 0; i < spec.count; ++i) {
        Server server = sshd.keyServer();
        server.name = QStringLiteral("server-%1").arg(i);
        server.pollingInterval = spec.interval;
        server.alertsEnabled = false; // measures polling, not alerting
        servers.append(server);
    }
    persistence.saveServers(servers);
    StatsStore store(folder.filePath(QStringLiteral("history.db")));
    QuietServices quiet(persistence, &store, ssh);
    Tally tally;

    AppViewModelServices& services = quiet.services;
    services.savePasswords = [](SSHPasswords, QUuid) -> QCoro::Task<> {
        throw std::logic_error("The fleet benchmark saves no passwords");
        co_return;
    };
    services.commandRunner = [&ssh, &tally](QString command, Server server) {
        return countedRun(&ssh, &tally, command, server);
    };

    const double residentBefore = fleet_processes::residentMegabytes();
    const double processBefore = cpuSeconds(RUSAGE_SELF);
    const double clientsBefore = cpuSeconds(RUSAGE_CHILDREN);
    const QString controlFolder = ssh.controlFolder();
    double allMastersUp = -1;
    int mastersAt30 = 0;
    // The sampler's own reading of /proc, kept out of the program's CPU.
    double samplingCpu = 0;
    QElapsedTimer wall;
    {
        AppViewModel model(true, services);
        QEventLoop loop;
        QTimer end;
        end.setSingleShot(true);
        QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, &loop, [&] {
            const double now = double(wall.elapsed()) / 1000.0;
            const double samplingStart = cpuSeconds(RUSAGE_THREAD);
            const int up = fleet_processes::masters(controlFolder).count;
            samplingCpu += cpuSeconds(RUSAGE_THREAD) - samplingStart;
            if (now <= 30.5)
                mastersAt30 = up;
            if (allMastersUp < 0 && up >= spec.count)
                allMastersUp = now;
        });
        wall.start();
        model.startMonitoring();
        end.start(seconds * 1000);
        sampler.start(1000);
        loop.exec();
        tally.counting = false;
        model.stopMonitoring();
        // Ends the runs in flight while the model is there to see them end.
        ssh.shutDown();
    }
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const double processCpu = cpuSeconds(RUSAGE_SELF) - processBefore - samplingCpu;
    const double clientsCpu = cpuSeconds(RUSAGE_CHILDREN) - clientsBefore;
    const fleet_processes::Masters masters = fleet_processes::masters(controlFolder);
    const double serverCpu = fleet_processes::treeSeconds(sshd.processId());
    const double resident = fleet_processes::residentMegabytes();

    // Each server is due once at its staggered start, then every interval.
    double due = 0;
    for (int i = 0; i < spec.count; ++i) {
        const double start = double(i) * spec.interval / double(spec.count);
        due += std::floor((elapsed - start) / spec.interval) + 1;
    }
    const double polls = double(tally.latencies.size());
    const auto perPoll = [polls](double seconds) { return polls > 0 ? seconds / polls * 1000 : 0; };
    std::printf("%s: %d servers at a %.0f s interval, %.0f s\n", spec.canned ? "canned" : "script", spec.count,
        spec.interval, elapsed);
    std::printf("  polls completed / due: %.0f / %.0f (%.1f%%); failed %d, of them connect time-outs %d\n", polls, due,
        due > 0 ? polls / due * 100 : 0, tally.failed, tally.connectTimeouts);
    if (!tally.firstFailure.isEmpty())
        std::printf("  first failure: %s\n", qPrintable(tally.firstFailure));
    std::printf("  poll latency: median %.1f ms, 95th percentile %.1f ms\n", percentile(tally.latencies, 0.5) * 1000,
        percentile(tally.latencies, 0.95) * 1000);
    std::printf("  masters up: %d at 30 s, %d at the end; all up after %s\n", mastersAt30, masters.count,
        allMastersUp < 0 ? "never" : qPrintable(QString::number(allMastersUp, 'f', 0) + QStringLiteral(" s")));
    std::printf("  CPU per completed poll: program %.2f ms, ssh clients %.2f ms, masters %.2f ms, server side %.2f ms\n",
        perPoll(processCpu), perPoll(clientsCpu), perPoll(masters.cpuSeconds), perPoll(serverCpu));
    std::printf("  (this benchmark's counting of masters in /proc: %.2f s of CPU, left out of the program's)\n", samplingCpu);
    std::printf("  resident memory: %.1f MB (%.0f kB per server over the %.1f MB before)\n", resident,
        (resident - residentBefore) * 1024 / std::max(1, spec.count), residentBefore);
    std::fflush(stdout);
}

// Records the collection script's output on a loopback server once.
QByteArray recordedSample(const StandIns& standIns)
{
    SshdFixture sshd(sshdOptions(standIns, false));
    if (const QString error = sshd.start(); !error.isEmpty())
        return {};
    QTemporaryDir runtime;
    SSHService ssh(QStringLiteral("/usr/bin/ssh"), runtime.path());
    const Server server = sshd.keyServer();
    QByteArray sample;
    try {
        sample = runTask(ssh.execute(StatsCollector::collectionScript(), server)).toUtf8() + '\n';
    } catch (const std::exception& error) {
        std::fprintf(stderr, "recording the sample: %s\n", error.what());
    }
    runTask(ssh.closeMasterConnections(server));
    return sample;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SSHService::raiseOpenFileLimit();
    QStringList arguments = app.arguments().mid(1);
    int seconds = 120;
    if (!arguments.isEmpty() && arguments.first().toInt() > 0)
        seconds = std::max(10, arguments.takeFirst().toInt());
    if (arguments.isEmpty())
        arguments = { QStringLiteral("canned"), QStringLiteral("200:10"), QStringLiteral("canned"), QStringLiteral("500:30"),
            QStringLiteral("script"), QStringLiteral("200:5") };
    std::vector<FleetSpec> fleets;
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        const QStringList size = arguments[i + 1].split(QLatin1Char(':'));
        FleetSpec spec { arguments[i] == QLatin1String("canned"), size.value(0).toInt(), size.value(1).toDouble() };
        if (spec.count <= 0 || !(spec.interval > 0)) {
            std::fprintf(stderr, "usage: fleet [seconds] [canned|script COUNT:INTERVAL]...\n");
            return 2;
        }
        fleets.push_back(spec);
    }

    StandIns standIns;
    // The test account must reach and run them.
    ::chmod(QFile::encodeName(standIns.folder.path()).constData(), 0755);
    standIns.pathVariable = QStringLiteral("PATH=") + standIns.folder.path() + QStringLiteral(":/usr/local/bin:/usr/bin:/bin");
    standIns.sample = standIns.folder.filePath(QStringLiteral("sample.txt"));
    if (!standIns.write(QStringLiteral("docker"), dockerStandIn, true))
        return 1;
    const QByteArray sample = recordedSample(standIns);
    if (sample.isEmpty() || !standIns.write(QStringLiteral("sample.txt"), sample, false))
        return 1;
    std::printf("recorded sample: %lld bytes\n", static_cast<long long>(sample.size()));

    for (const FleetSpec& spec : fleets)
        runFleet(standIns, spec, seconds);
    return 0;
}
