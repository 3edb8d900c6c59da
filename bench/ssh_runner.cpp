// SSH runner against a loopback sshd (needs the accounts of scripts/test-env):
//  1. over a warm master connection, the median time of SSHService::execute("true")
//     next to a bare /usr/bin/ssh with the same arguments, and their ratio;
//  2. 200 runs started at once to 20 server ids, first with no master
//     connection yet, then with warm ones: wall time, and whether all
//     completed (no descriptor exhaustion).
// Usage: build/bench/ssh_runner [runs]   (default 60 of each kind)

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

// The bare client: spawned and reaped directly, input and output on /dev/null.
double bareRunMilliseconds(const QString& program, const QStringList& arguments)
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
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        ::waitpid(pid, &status, 0);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "bare ssh failed with status %d\n", status);
    return elapsed;
}

double executeMilliseconds(SSHService& service, const Server& server)
{
    QElapsedTimer timer;
    timer.start();
    runTask(service.execute(QStringLiteral("true"), server));
    return double(timer.nsecsElapsed()) / 1e6;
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
    for (int i = 0; i < runs; ++i) {
        executeTimes.push_back(executeMilliseconds(service, server));
        bareTimes.push_back(bareRunMilliseconds(service.sshProgram(), arguments));
    }
    const double executeMedian = median(executeTimes);
    const double bareMedian = median(bareTimes);
    std::printf("first run, opening the master connection: %.2f ms\n", coldMilliseconds);
    std::printf("warm master, %d runs each:\n", runs);
    std::printf("  SSHService::execute(\"true\") median %.2f ms\n", executeMedian);
    std::printf("  bare /usr/bin/ssh            median %.2f ms\n", bareMedian);
    std::printf("  ratio %.3f (goal <= 1.10)\n", executeMedian / bareMedian);

    // 2. A fleet poll: 200 runs at once over 20 server ids, masters cold.
    std::vector<Server> fleet;
    for (int i = 0; i < 20; ++i)
        fleet.push_back(sshd.keyServer());
    bool allSucceeded = true;
    for (const char* masters : { "cold", "warm" }) {
        QElapsedTimer wall;
        wall.start();
        const FleetResult result = runTask(runFleet(service, fleet, 10));
        std::printf("200 runs at once to 20 server ids, masters %s: %d succeeded, %d failed, wall time %.2f s\n",
            masters, result.succeeded, result.failed, double(wall.nsecsElapsed()) / 1e9);
        if (!result.firstError.isEmpty())
            std::printf("  first error: %s\n", qPrintable(result.firstError.trimmed()));
        allSucceeded = allSucceeded && result.failed == 0;
    }
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    std::printf("  open-file limit %llu\n", static_cast<unsigned long long>(limit.rlim_cur));
    return allSucceeded ? 0 : 1;
}
