#pragma once

// A timer that runs only while it has clients: the first subscriber starts
// it, the last one to leave (by unsubscribing or being destroyed) stops it.
// Clients repaint what moves on each tick. The interface's animation clock
// and the dashboard's timing-mark ticker are both made of it; a subclass may
// choose the interval each time the timer is about to run.
//
//   timer.subscribe(this);                       // ticks start
//   connect(&timer, &SubscriberTimer::tick, this, [this] { update(); });

#include <QObject>
#include <QSet>
#include <QTimer>

class SubscriberTimer : public QObject {
    Q_OBJECT

public:
    explicit SubscriberTimer(int intervalMilliseconds, QObject* parent = nullptr);

    // A client stays subscribed until it unsubscribes or is destroyed.
    void subscribe(QObject* client);
    void unsubscribe(QObject* client);
    bool isSubscribed(QObject* client) const { return m_clients.contains(client); }
    qsizetype clientCount() const { return m_clients.size(); }

    bool isRunning() const { return m_timer.isActive(); }
    int intervalMilliseconds() const { return m_timer.interval(); }

Q_SIGNALS:
    void tick();

protected:
    // Starts or stops the timer after a change of clients or of what
    // beforeRunning() chooses.
    void updateTimer();
    // Called whenever clients are present and the timer is to run; may set
    // the interval.
    virtual void beforeRunning() {}
    void setIntervalMilliseconds(int milliseconds);

private:
    QSet<QObject*> m_clients;
    QTimer m_timer;
};
