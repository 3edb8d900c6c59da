#pragma once

// Time as the application's loops see it. Tests inject a manual clock so that
// timing is checked without real sleeps.

#include "app/CancelToken.h"

#include <QCoroTask>
#include <QDateTime>

class Clock {
public:
    virtual ~Clock() = default;

    // Seconds on a monotonic clock that keeps counting while the computer sleeps.
    virtual double monotonicNow() const = 0;
    virtual QDateTime wallNow() const = 0;
    // Ends after the given seconds, or at once when the token is cancelled;
    // either way without an error.
    virtual QCoro::Task<> sleep(double seconds, CancelToken token) = 0;

    // The real clock.
    static Clock& system();
};
