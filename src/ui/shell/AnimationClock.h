#pragma once

// One clock for every animation of the interface (pulsing status dots,
// spinners). Its timer runs while at least one client is subscribed and
// stops when the last one leaves (see SubscriberTimer); clients repaint what
// moves on each tick and read the phase from seconds(). Tests and screenshots
// freeze the clock at a chosen time.
//
//   clock.subscribe(this);                       // start receiving ticks
//   qreal opacity = AnimationClock::pulseOpacity(clock.seconds());

#include "ui/shell/SubscriberTimer.h"

#include <QElapsedTimer>

#include <optional>

class AnimationClock : public SubscriberTimer {
    Q_OBJECT

public:
    static AnimationClock& shared();

    explicit AnimationClock(QObject* parent = nullptr);

    // Seconds since the clock was made, or the frozen time.
    double seconds() const;
    void freezeAt(std::optional<double> seconds);

    // Opacity of a pulsing dot: from 0.5 up to 1.0 in 1.2 s and back,
    // easing in and out, for ever.
    static double pulseOpacity(double seconds);
    // Angle in degrees of a spinner turning once a second.
    static double spinnerAngle(double seconds);

    static constexpr int tickMilliseconds = 33;

private:
    QElapsedTimer m_elapsed;
    std::optional<double> m_frozen;
};
