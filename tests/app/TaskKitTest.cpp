/*
 * Checks the pieces that the application's background work is built on: cancel tokens, task
 * handles, the clocks and the watchdog of runTask. A handle passes its token to the task, the task
 * passes it on to the clock's sleep, and a cancel travels the same way to end that sleep early.
 * Most cases use a manual clock, where time moves only through advance(); the system clock case
 * waits in real time.
 */
#include "app/Clock.h"
#include "app/TaskHandle.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// The token is looked at only between sleeps, so a sleep cut short by a cancel still counts as one
// waking before the loop ends.
QCoro::Task<> countSleeps(Clock& clock, double seconds, int* woken, CancelToken token)
{
    while (!token.isCancelled()) {
        co_await clock.sleep(seconds, token);
        ++*woken;
    }
}

void processEvents()
{
    QCoreApplication::processEvents();
}

} // namespace

TEST(CancelToken, CallbacksRunOnceAndSubscriptionsDetach)
{
    CancelToken token;
    int first = 0;
    int second = 0;
    {
        auto kept = token.onCancel([&] { ++first; });
        auto dropped = token.onCancel([&] { ++second; });
        dropped = CancelToken::Subscription();
        // Taking over another subscription drops the callback held so far.
        auto replaced = token.onCancel([&] { ++second; });
        replaced = token.onCancel([&] { ++first; });
        token.cancel();
        token.cancel();
    }
    // One call each from kept and from the callback that replaced took over; the second cancel()
    // adds none.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
    int late = 0;
    auto subscription = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1); // already cancelled: runs at once
}

TEST(TaskHandle, CancelEndsASleepingTaskAndFinishesIt)
{
    ManualClock clock;
    int woken = 0;
    TaskHandle handle = TaskHandle::start([&](CancelToken token) { return countSleeps(clock, 5, &woken, token); });
    EXPECT_FALSE(handle.isFinished());
    // Sleeps of 5 s end at 5 and 10, so two wakings; the third would end at 15 and is still
    // pending at 12.
    clock.advance(12);
    EXPECT_EQ(woken, 2);
    handle.cancel();
    EXPECT_EQ(woken, 3); // the cut-short sleep returns without error
    EXPECT_TRUE(handle.isFinished());
    EXPECT_EQ(clock.pendingSleeps(), 0);
    EXPECT_EQ(clock.requestedSleeps(), (std::vector<double> { 5, 5, 5 }));
}

TEST(TaskHandle, StartLaterRunsFromTheEventLoopAndSeesEarlyCancellation)
{
    bool ran = false;
    TaskHandle later = TaskHandle::startLater([&](CancelToken) -> QCoro::Task<> {
        ran = true;
        return []() -> QCoro::Task<> { co_return; }();
    });
    EXPECT_FALSE(ran);
    processEvents();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(later.isFinished());

    bool cancelledRan = false;
    TaskHandle cancelled = TaskHandle::startLater([&](CancelToken) -> QCoro::Task<> {
        cancelledRan = true;
        return []() -> QCoro::Task<> { co_return; }();
    });
    // Cancelled before the event loop has run, so the function is not called at all, yet the
    // handle counts as finished.
    cancelled.cancel();
    processEvents();
    EXPECT_FALSE(cancelledRan);
    EXPECT_TRUE(cancelled.isFinished());
    EXPECT_FALSE(later == cancelled);
    EXPECT_TRUE(later == later);
}

TEST(RunTask, WatchdogEndsTheWaitForATaskThatDoesNotFinish)
{
    ManualClock clock;
    EXPECT_THROW(runTask(clock.sleep(5, CancelToken()), std::chrono::milliseconds(50)), TaskTimedOut);
    clock.advance(5); // the abandoned task ends and frees itself
    EXPECT_EQ(clock.pendingSleeps(), 0);
}

TEST(SystemClock, CancellationEndsALongSleep)
{
    CancelToken token;
    // The lambda cancels its own copy; copies of a token share one state, so the sleep below ends
    // too.
    QTimer::singleShot(20, [token]() mutable { token.cancel(); });
    QElapsedTimer elapsed;
    elapsed.start();
    QCoro::waitFor(Clock::system().sleep(600, token));
    EXPECT_TRUE(token.isCancelled());
    const double before = Clock::system().monotonicNow();
    QCoro::waitFor(Clock::system().sleep(0.01, CancelToken()));
    // Slightly under the 0.01 s asked for, to leave room for timer rounding.
    EXPECT_GE(Clock::system().monotonicNow() - before, 0.009);
}
