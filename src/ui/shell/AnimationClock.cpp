/*
 * Supplies the time for animations and turns it into an opacity or an angle; both conversions
 * depend only on the seconds passed in, so a frozen clock gives repeatable pictures.
 */
#include "ui/shell/AnimationClock.h"

#include <cmath>
#include <numbers>

AnimationClock& AnimationClock::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed.
    static AnimationClock* clock = new AnimationClock;
    return *clock;
}

AnimationClock::AnimationClock(QObject* parent)
    : SubscriberTimer(tickMilliseconds, parent)
{
    m_elapsed.start();
}

double AnimationClock::seconds() const
{
    return m_frozen.value_or(double(m_elapsed.elapsed()) / 1000.0);
}

void AnimationClock::freezeAt(std::optional<double> seconds)
{
    m_frozen = seconds;
}

double AnimationClock::pulseOpacity(double seconds)
{
    constexpr double half = 1.2;
    if (!std::isfinite(seconds) || seconds < 0)
        return 0.5;
    // At 3.0 s the phase is 0.6, half of the rise, which gives 0.75.
    const double phase = std::fmod(seconds, 2 * half);
    const double rising = phase < half ? phase / half : (2 * half - phase) / half;
    const double eased = (1 - std::cos(std::numbers::pi * rising)) / 2;
    return 0.5 + 0.5 * eased;
}

double AnimationClock::spinnerAngle(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return 0;
    return std::fmod(seconds, 1.0) * 360.0;
}
