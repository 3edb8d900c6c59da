#pragma once

// The one timer behind every warm-up and recovery mark: ten ticks a second,
// one a second with Reduce Motion. It runs only while some mark is shown; a
// gauge subscribes while its mark is visible and, on each tick, repaints the
// mark alone (the mark reads the present time from the model's clock).
//
//   TimingMarkTicker::shared().subscribe(this);   // mark shown
//   connect(&TimingMarkTicker::shared(), &TimingMarkTicker::tick, this, [this] { update(markRect()); });

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

class TarnelThemeRoot;

class TimingMarkTicker : public QObject {
    Q_OBJECT

public:
    static TimingMarkTicker& shared();

    explicit TimingMarkTicker(QObject* parent = nullptr);

    // A client stays subscribed until it unsubscribes or is destroyed.
    void subscribe(QObject* client);
    void unsubscribe(QObject* client);
    bool isSubscribed(QObject* client) const { return m_clients.contains(client); }
    qsizetype clientCount() const { return m_clients.size(); }

    bool isRunning() const { return m_timer.isActive(); }
    int intervalMilliseconds() const { return m_timer.interval(); }

    static constexpr int normalIntervalMilliseconds = 100;
    static constexpr int reducedIntervalMilliseconds = 1000;

Q_SIGNALS:
    void tick();

private:
    void followReduceMotion();
    void updateTimer();

    QSet<QObject*> m_clients;
    QTimer m_timer;
    QPointer<TarnelThemeRoot> m_root;
};
