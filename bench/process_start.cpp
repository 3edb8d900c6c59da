// What starting and reaping one child costs this program, from a process of
// the fleet benchmark's size (about 25 MB of touched heap): /bin/true started
// 8 at a time, this program's CPU per child, three ways:
//  - runner: ChildProcessRunner, as every SSH run starts its client;
//  - qprocess: a bare QProcess reading /dev/null opened per start;
//  - spawn: posix_spawn (a vfork-like clone) with two pipes, a pidfd and
//    three notifiers, the least an asynchronous runner needs.
// Usage: build/bench/process_start [children]   (default 400 per way)

#include "ssh/ChildProcessRunner.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int atOnce = 8;

double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Keeps `atOnce` children under way until `count` have ended; `start` starts
// one and calls its argument when it has ended.
double cpuPerChild(int count, const std::function<void(std::function<void()>)>& start)
{
    QEventLoop loop;
    int started = 0;
    int ended = 0;
    std::function<void()> next;
    next = [&] {
        if (started >= count)
            return;
        ++started;
        start([&] {
            if (++ended == count)
                loop.quit();
            else
                next();
        });
    };
    const double before = cpuSeconds();
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < atOnce; ++i)
            next();
    });
    loop.exec();
    return (cpuSeconds() - before) / count * 1000;
}

QCoro::Task<> runOnce(ChildProcessRunner* runner, std::function<void()> done)
{
    ChildProcessRequest request;
    request.program = QStringLiteral("/bin/true");
    request.outputLimit = 1 << 20;
    co_await runner->run(request);
    done();
}

void startQProcess(std::function<void()> done)
{
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("/bin/true"));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setChildProcessModifier([] { ::setsid(); });
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process] { process->readAllStandardOutput(); });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process] { process->readAllStandardError(); });
    QObject::connect(process, &QProcess::finished, process, [process, done] {
        process->deleteLater();
        done();
    });
    process->start();
}

struct Spawned {
    int output[2] {};
    int error[2] {};
    int pidfd = -1;
    int open = 3;
    std::unique_ptr<QSocketNotifier> notifiers[3];
};

void startSpawned(int nullInput, std::function<void()> done)
{
    auto* child = new Spawned;
    ::pipe2(child->output, O_CLOEXEC);
    ::pipe2(child->error, O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nullInput, 0);
    posix_spawn_file_actions_adddup2(&actions, child->output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, child->error[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char program[] = "/bin/true";
    char* arguments[] = { program, nullptr };
    pid_t pid = 0;
    ::posix_spawn(&pid, program, &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(child->output[1]);
    ::close(child->error[1]);
    child->pidfd = int(::syscall(SYS_pidfd_open, pid, 0));

    const auto closed = [child, done] {
        if (--child->open > 0)
            return;
        siginfo_t info {};
        ::waitid(idtype_t(P_PIDFD), id_t(child->pidfd), &info, WEXITED);
        ::close(child->pidfd);
        ::close(child->output[0]);
        ::close(child->error[0]);
        // Not from inside the notifier's own signal.
        QTimer::singleShot(0, [child] { delete child; });
        done();
    };
    const int descriptors[3] = { child->output[0], child->error[0], child->pidfd };
    for (int i = 0; i < 3; ++i) {
        QSocketNotifier* notifier = new QSocketNotifier(descriptors[i], QSocketNotifier::Read);
        child->notifiers[i].reset(notifier);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, descriptor = descriptors[i], i, closed] {
            char buffer[4096];
            if (i == 2 || ::read(descriptor, buffer, sizeof buffer) <= 0) {
                notifier->setEnabled(false);
                closed();
            }
        });
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(atOnce, std::atoi(argv[1])) : 400;
    // The size of the fleet benchmark's process.
    std::vector<std::unique_ptr<char[]>> heap;
    for (int i = 0; i < 25; ++i) {
        heap.emplace_back(new char[1 << 20]);
        std::memset(heap.back().get(), 1, 1 << 20);
    }
    const int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    ChildProcessRunner runner;
    std::vector<QCoro::Task<>> runs;
    const double viaRunner = cpuPerChild(count, [&](std::function<void()> done) {
        runs.push_back(runOnce(&runner, std::move(done)));
    });
    const double viaQProcess = cpuPerChild(count, startQProcess);
    const double viaSpawn = cpuPerChild(count, [nullInput](std::function<void()> done) { startSpawned(nullInput, std::move(done)); });
    std::printf("CPU of this program per child started and reaped (%d, %d at a time):\n", count, atOnce);
    std::printf("  runner %.3f ms, bare QProcess %.3f ms, posix_spawn %.3f ms\n", viaRunner, viaQProcess, viaSpawn);
    return 0;
}
