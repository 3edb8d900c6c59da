#include "ui/dashboard/TimingMarkTicker.h"

#include "ui/shell/TarnelThemeRoot.h"

TimingMarkTicker& TimingMarkTicker::shared()
{
    static TimingMarkTicker* ticker = new TimingMarkTicker;
    return *ticker;
}

TimingMarkTicker::TimingMarkTicker(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(normalIntervalMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &TimingMarkTicker::tick);
}

void TimingMarkTicker::subscribe(QObject* client)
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

void TimingMarkTicker::unsubscribe(QObject* client)
{
    if (!m_clients.remove(client))
        return;
    disconnect(client, &QObject::destroyed, this, nullptr);
    updateTimer();
}

void TimingMarkTicker::followReduceMotion()
{
    // The root in force may change (tests make one per case); follow the current one.
    TarnelThemeRoot* root = TarnelThemeRoot::instance();
    if (root != m_root) {
        if (m_root)
            disconnect(m_root, nullptr, this, nullptr);
        m_root = root;
        if (root)
            connect(root, &TarnelThemeRoot::reduceMotionChanged, this, &TimingMarkTicker::updateTimer);
    }
    const int interval = TarnelThemeRoot::reduceMotionEnabled() ? reducedIntervalMilliseconds : normalIntervalMilliseconds;
    if (m_timer.interval() != interval)
        m_timer.setInterval(interval);
}

void TimingMarkTicker::updateTimer()
{
    if (m_clients.isEmpty()) {
        m_timer.stop();
        return;
    }
    followReduceMotion();
    if (!m_timer.isActive())
        m_timer.start();
}
