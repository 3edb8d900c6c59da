#include "ui/shell/AnimationClock.h"

#include <cmath>
#include <numbers>

AnimationClock& AnimationClock::shared()
{
    static AnimationClock* clock = new AnimationClock;
    return *clock;
}

AnimationClock::AnimationClock(QObject* parent)
    : QObject(parent)
{
    m_elapsed.start();
    m_timer.setInterval(tickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &AnimationClock::tick);
}

void AnimationClock::subscribe(QObject* client)
{
    if (m_clients.contains(client))
        return;
    m_clients.insert(client);
    connect(client, &QObject::destroyed, this, [this, client] {
        m_clients.remove(client);
        updateTimer();
    });
    updateTimer();
}

void AnimationClock::unsubscribe(QObject* client)
{
    if (!m_clients.remove(client))
        return;
    disconnect(client, &QObject::destroyed, this, nullptr);
    updateTimer();
}

void AnimationClock::updateTimer()
{
    if (m_clients.isEmpty())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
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
