// SSH runner against a loopback sshd (needs the accounts of scripts/test-env):
//  1. over a warm master connection, the median time of SSHService::execute("true")
//     next to a bare /usr/bin/ssh with the same arguments, and their ratio;
//  2. 200 runs started at once to 20 server ids, first with no master
//     connection yet, then with warm ones: wall time, whether all completed
//     (no descriptor exhaustion), and the CPU time each side spent: this
//     program, its ssh clients, the masters and the loopback sshd with its
//     sessions. Both sides share this machine, so a burst costs the creation
//     of 200 clients here and of 200 sessions and shells there;
//  3. the warm burst again with bare clients spawned at once, no runner.
// Usage: build/bench/ssh_runner [runs]   (default 60 of each kind)

#include "FleetProcesses.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The bare client: spawned directly, input and output on /dev/null; 0 when
// it could not be spawned.
pid_t spawnBare(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> storage { program.toLocal8Bit() };
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : { 0, 1, 2 })
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool reapBare(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
        return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bare ssh failed with status %d\n", status);
        return false;
    }
    return true;
}

double bareRunMilliseconds(const QString& program, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    reapBare(spawnBare(program, arguments));
    return double(timer.nsecsElapsed()) / 1e6;
}

double executeMilliseconds(SSHService& service, const Server& server)
{
    QElapsedTimer timer;
    timer.start();
    runTask(service.execute(QStringLiteral("true"), server));
    return double(timer.nsecsElapsed()) / 1e6;
}

double cpuSeconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds so far of this process, its ended ssh clients, the live
// masters and the sshd with everything under it.
struct CpuSplit {
    double runner = 0;
    double clients = 0;
    double masters = 0;
    double server = 0;
    double total() const { return runner + clients + masters + server; }
};

CpuSplit cpuSplit(const SSHService& service, const SshdFixture& sshd)
{
    return CpuSplit { cpuSeconds(RUSAGE_SELF), cpuSeconds(RUSAGE_CHILDREN),
        fleet_processes::masters(service.controlFolder()).cpuSeconds, fleet_processes::treeSeconds(sshd.processId()) };
}

struct FleetResult {
    int succeeded = 0;
    int failed = 0;
    QString firstError;
};

QCoro::Task<FleetResult> runFleet(SSHService& service, std::vector<Server> servers, int runsPerServer)
{
    std::vector<QCoro::Task<QString>> runs;
    for (int round = 0; round < runsPerServer; ++round) {
        for (const Server& server : servers)
            runs.push_back(service.execute(QStringLiteral("echo ok"), server, 120.0));
    }
    FleetResult result;
    for (auto& run : runs) {
        try {
            if (co_await std::move(run) == QStringLiteral("ok"))
                ++result.succeeded;
            else
                ++result.failed;
        } catch (const std::exception& error) {
            ++result.failed;
            if (result.firstError.isEmpty())
                result.firstError = QString::fromUtf8(error.what());
        }
    }
    co_return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 60;
    SSHService::raiseOpenFileLimit();

    SshdFixture::Options options;
    options.maxStartups = 1000;
    options.maxSessions = 1000;
    SshdFixture sshd(options);
    if (const QString error = sshd.start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir folder;
    SSHService service(QStringLiteral("/usr/bin/ssh"), folder.path());

    // 1. Warm master connection: runner against bare client, interleaved.
    const Server server = sshd.keyServer();
    const double coldMilliseconds = executeMilliseconds(service, server);
    const QStringList arguments = service.runArguments(QStringLiteral("true"), server, false, {}, {});
    std::vector<double> executeTimes;
    std::vector<double> bareTimes;
    const CpuSplit sequentialBefore = cpuSplit(service, sshd);
    for (int i = 0; i < runs; ++i) {
        executeTimes.push_back(executeMilliseconds(service, server));
        bareTimes.push_back(bareRunMilliseconds(service.sshProgram(), arguments));
    }
    const CpuSplit sequentialAfter = cpuSplit(service, sshd);
    const double executeMedian = median(executeTimes);
    const double bareMedian = median(bareTimes);
    std::printf("first run, opening the master connection: %.2f ms\n", coldMilliseconds);
    std::printf("warm master, %d runs each:\n", runs);
    std::printf("  SSHService::execute(\"true\") median %.2f ms\n", executeMedian);
    std::printf("  bare /usr/bin/ssh            median %.2f ms\n", bareMedian);
    std::printf("  ratio %.3f (goal <= 1.10)\n", executeMedian / bareMedian);
    // What one run costs each side: a burst cannot end sooner than the sum
    // of all its runs' CPU spread over the cores.
    const double sequentialRuns = 2.0 * runs;
    std::printf("  CPU per run: runner %.1f ms, ssh client %.1f ms, master %.1f ms, server side %.1f ms\n",
        (sequentialAfter.runner - sequentialBefore.runner) / sequentialRuns * 1000,
        (sequentialAfter.clients - sequentialBefore.clients) / sequentialRuns * 1000,
        (sequentialAfter.masters - sequentialBefore.masters) / sequentialRuns * 1000,
        (sequentialAfter.server - sequentialBefore.server) / sequentialRuns * 1000);

    // 2. A fleet poll: 200 runs at once over 20 server ids, masters cold.
    std::vector<Server> fleet;
    for (int i = 0; i < 20; ++i)
        fleet.push_back(sshd.keyServer());
    bool allSucceeded = true;
    for (const char* masters : { "cold", "warm" }) {
        const CpuSplit before = cpuSplit(service, sshd);
        QElapsedTimer wall;
        wall.start();
        const FleetResult result = runTask(runFleet(service, fleet, 10));
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const CpuSplit after = cpuSplit(service, sshd);
        std::printf("200 runs at once to 20 server ids, masters %s: %d succeeded, %d failed, wall time %.2f s\n",
            masters, result.succeeded, result.failed, seconds);
        std::printf("  CPU: runner %.2f s, ssh clients %.2f s, masters %.2f s, server side %.2f s (%.1f cores busy)\n",
            after.runner - before.runner, after.clients - before.clients, after.masters - before.masters,
            after.server - before.server, (after.total() - before.total()) / seconds);
        std::printf("  CPU per run: %.1f ms all sides, %.1f ms ssh client, %.1f ms server side\n",
            (after.total() - before.total()) / 200 * 1000, (after.clients - before.clients) / 200 * 1000,
            (after.server - before.server) / 200 * 1000);
        if (!result.firstError.isEmpty())
            std::printf("  first error: %s\n", qPrintable(result.firstError.trimmed()));
        allSucceeded = allSucceeded && result.failed == 0;
    }

    // 3. The same warm burst without the runner: bare clients spawned at once.
    // What it takes is what the machine takes to create and run the processes.
    {
        const CpuSplit before = cpuSplit(service, sshd);
        QElapsedTimer wall;
        wall.start();
        std::vector<pid_t> clients;
        for (int round = 0; round < 10; ++round) {
            for (const Server& server : fleet)
                clients.push_back(spawnBare(service.sshProgram(), service.runArguments(QStringLiteral("echo ok"), server, false, {}, {})));
        }
        int succeeded = 0;
        for (pid_t pid : clients)
            succeeded += reapBare(pid) ? 1 : 0;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const CpuSplit after = cpuSplit(service, sshd);
        std::printf("200 bare clients at once over the warm masters: %d succeeded, wall time %.2f s\n", succeeded, seconds);
        std::printf("  CPU per run: %.1f ms all sides, %.1f ms ssh client, %.1f ms server side (%.1f cores busy)\n",
            (after.total() - before.total()) / 200 * 1000, (after.clients - before.clients) / 200 * 1000,
            (after.server - before.server) / 200 * 1000, (after.total() - before.total()) / seconds);
    }
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    std::printf("  open-file limit %llu\n", static_cast<unsigned long long>(limit.rlim_cur));
    return allSucceeded ? 0 : 1;
}
