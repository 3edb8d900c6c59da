#include "app/Clock.h"

#include <QCoroTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

class SystemClock final : public Clock {
public:
    double monotonicNow() const override
    {
        timespec now {};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }

    QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }

    QCoro::Task<> sleep(double seconds, CancelToken token) override
    {
        if (!(seconds > 0))
            co_return;
        const double deadline = monotonicNow() + seconds;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        const CancelToken::Subscription wake = token.onCancel([&timer] { timer.start(0); });
        // Timers run on a clock that stops while the computer sleeps; waking at
        // least every 10 s against the boot-time deadline ends a sleep that ran
        // out during suspend right after wake-up.
        while (!token.isCancelled()) {
            const double remaining = deadline - monotonicNow();
            if (remaining <= 0)
                break;
            timer.start(int(std::ceil(std::min(remaining, 10.0) * 1000)));
            co_await qCoro(timer).waitForTimeout();
        }
    }
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}
