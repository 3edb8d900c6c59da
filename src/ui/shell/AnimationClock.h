#pragma once

// One clock for every animation of the interface (pulsing status dots,
// spinners). A single timer runs while at least one client is subscribed and
// stops when the last one leaves; clients repaint what moves on each tick and
// read the phase from seconds(). Tests and screenshots freeze the clock at a
// chosen time.
//
//   clock.subscribe(this);                       // start receiving ticks
//   qreal opacity = AnimationClock::pulseOpacity(clock.seconds());

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <optional>

class AnimationClock : public QObject {
    Q_OBJECT

public:
    static AnimationClock& shared();

    explicit AnimationClock(QObject* parent = nullptr);

    // A client stays subscribed until it unsubscribes or is destroyed.
    void subscribe(QObject* client);
    void unsubscribe(QObject* client);
    bool isRunning() const { return m_timer.isActive(); }

    // Seconds since the clock was made, or the frozen time.
    double seconds() const;
    void freezeAt(std::optional<double> seconds);

    // Opacity of a pulsing dot: from 0.5 up to 1.0 in 1.2 s and back,
    // easing in and out, for ever.
    static double pulseOpacity(double seconds);
    // Angle in degrees of a spinner turning once a second.
    static double spinnerAngle(double seconds);

    static constexpr int tickMilliseconds = 33;

Q_SIGNALS:
    void tick();

private:
    void updateTimer();

    QSet<QObject*> m_clients;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    std::optional<double> m_frozen;
};
