#pragma once

// A clock that moves only when a test advances it; sleeps end when their
// deadline is passed, so loop timing is checked without real waiting.

#include "app/Clock.h"

#include <algorithm>
#include <coroutine>
#include <memory>
#include <vector>

// Resumes its sleeper directly when rung, so a test sees the effect of
// advance() as soon as it returns.
class ManualAlarm {
public:
    double deadline = 0;
    bool rung = false;
    std::coroutine_handle<> sleeper;

    void ring()
    {
        if (rung)
            return;
        rung = true;
        if (sleeper)
            std::exchange(sleeper, nullptr).resume();
    }

    // Awaiting goes through a pointer: the task machinery may copy awaiters.
    struct Awaiter {
        ManualAlarm* alarm;
        bool await_ready() const noexcept { return alarm->rung; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { alarm->sleeper = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter { this }; }
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime wall = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC))
        : m_wall(std::move(wall))
    {
    }

    double monotonicNow() const override { return m_now; }
    QDateTime wallNow() const override { return m_wall.addMSecs(qint64((m_now - 1000.0) * 1000.0)); }

    QCoro::Task<> sleep(double seconds, CancelToken token) override
    {
        m_requested.push_back(seconds);
        if (!(seconds > 0) || token.isCancelled())
            co_return;
        auto alarm = std::make_shared<ManualAlarm>();
        alarm->deadline = m_now + seconds;
        m_alarms.push_back(alarm);
        const CancelToken::Subscription wake = token.onCancel([alarm] { alarm->ring(); });
        co_await alarm->wait();
        std::erase(m_alarms, alarm);
    }

    // Moves time on and ends, in deadline order, every sleep that has run out.
    void advance(double seconds)
    {
        const double target = m_now + seconds;
        for (;;) {
            std::shared_ptr<ManualAlarm> next;
            for (const auto& alarm : m_alarms)
                if (!alarm->rung && alarm->deadline <= target && (!next || alarm->deadline < next->deadline))
                    next = alarm;
            if (!next)
                break;
            m_now = std::max(m_now, next->deadline);
            next->ring();
        }
        m_now = target;
    }

    // Every duration asked of sleep, in order.
    const std::vector<double>& requestedSleeps() const { return m_requested; }
    int pendingSleeps() const
    {
        return int(std::count_if(m_alarms.begin(), m_alarms.end(), [](const auto& a) { return !a->rung; }));
    }

private:
    double m_now = 1000.0;
    QDateTime m_wall;
    std::vector<std::shared_ptr<ManualAlarm>> m_alarms;
    std::vector<double> m_requested;
};
