#pragma once

// Runs a task to its end in a nested event loop, as a test needs it: the value
// is returned and an exception of the task is rethrown here (QCoro::waitFor
// would lose it and never return).
//
// A watchdog bounds the wait: a task that has not finished after the bound
// (a reply, signal or process that never comes) ends the wait with a message
// on standard error and a TaskTimedOut exception, so that the test fails
// instead of hanging the run. TaskTimedOut is no std::exception on purpose:
// a test expecting some std::exception from the task cannot mistake it for one.

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

struct TaskTimedOut {
    std::string message;
};

namespace test_support::detail {

// Long enough for any single step of the suite under the sanitizers, short
// enough that a stuck test fails well within ctest's limit for its program.
inline constexpr std::chrono::seconds defaultTaskBound { 120 };

// Shared with the settling coroutine: a task abandoned by the watchdog may
// still finish later and must then find live state, not a dead stack frame.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <>
struct Outcome<void> {
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

} // namespace test_support::detail

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds bound = test_support::detail::defaultTaskBound)
{
    auto outcome = std::make_shared<test_support::detail::Outcome<T>>();
    auto settling = test_support::detail::settle(std::move(task), outcome);
    if (!outcome->done) {
        QEventLoop loop;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
        watchdog.start(bound);
        outcome->loop = &loop;
        loop.exec();
        outcome->loop = nullptr;
    }
    if (!outcome->done) {
        TaskTimedOut timedOut { "runTask: the awaited task did not finish within " + std::to_string(bound.count())
            + " ms; the test is stopped (a reply, signal or process it waits for never came)" };
        std::fprintf(stderr, "%s\n", timedOut.message.c_str());
        std::fflush(stderr);
        throw timedOut;
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}
