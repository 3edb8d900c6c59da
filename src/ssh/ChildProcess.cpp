#include "ssh/ChildProcess.h"

#include <QProcess>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

namespace {

constexpr std::chrono::milliseconds killGracePeriod { 2000 };

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Resumes the waiting coroutine once, when the process has ended or failed to start.
struct ProcessEnd {
    bool ended = false;
    std::coroutine_handle<> waiter;

    void finish()
    {
        if (ended)
            return;
        ended = true;
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

// Holds a pointer: the awaiter may be copied on its way into co_await.
struct ProcessEndAwaiter {
    ProcessEnd* end;

    bool await_ready() const noexcept { return end->ended; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { end->waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<ChildProcessOutcome> runChildProcess(QString program, QStringList arguments,
    std::optional<QProcessEnvironment> environment, std::optional<QByteArray> input,
    std::chrono::milliseconds timeout)
{
    // Deleted later: the last signal of the process resumes this coroutine.
    std::unique_ptr<QProcess, DeleteLater> process(new QProcess);
    process->setProgram(program);
    process->setArguments(arguments);
    if (environment)
        process->setProcessEnvironment(*environment);
    if (!input)
        process->setStandardInputFile(QProcess::nullDevice());

    ProcessEnd end;
    bool failedToStart = false;
    QProcess* child = process.get();
    QObject::connect(child, &QProcess::finished, child, [&end] { end.finish(); });
    QObject::connect(child, &QProcess::errorOccurred, child, [&end, &failedToStart](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            end.finish();
        }
    });
    // Both timers belong to the process and go away with it.
    auto* deadline = new QTimer(child);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, child, [child] {
        if (child->state() == QProcess::NotRunning)
            return;
        child->terminate();
        auto* grace = new QTimer(child);
        grace->setSingleShot(true);
        QObject::connect(grace, &QTimer::timeout, child, [child] {
            if (child->state() != QProcess::NotRunning)
                child->kill();
        });
        grace->start(killGracePeriod);
    });
    deadline->start(timeout);

    child->start();
    if (input && !end.ended) {
        child->write(*input);
        child->closeWriteChannel();
    }
    co_await ProcessEndAwaiter { &end };
    // The handlers above refer to this frame, which goes away before the process does.
    QObject::disconnect(child, nullptr, nullptr, nullptr);

    if (failedToStart)
        throw ProcessLaunchError(child->errorString());

    ChildProcessOutcome outcome;
    outcome.standardOutput = child->readAllStandardOutput();
    outcome.standardError = child->readAllStandardError();
    outcome.exitCode = child->exitCode();
    outcome.crashed = child->exitStatus() == QProcess::CrashExit;
    co_return outcome;
}
