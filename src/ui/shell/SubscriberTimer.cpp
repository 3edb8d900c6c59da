#include "ui/shell/SubscriberTimer.h"

SubscriberTimer::SubscriberTimer(int intervalMilliseconds, QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(intervalMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &SubscriberTimer::tick);
}

void SubscriberTimer::subscribe(QObject* client)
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

void SubscriberTimer::unsubscribe(QObject* client)
{
    if (!m_clients.remove(client))
        return;
    disconnect(client, &QObject::destroyed, this, nullptr);
    updateTimer();
}

void SubscriberTimer::updateTimer()
{
    if (m_clients.isEmpty()) {
        m_timer.stop();
        return;
    }
    beforeRunning();
    if (!m_timer.isActive())
        m_timer.start();
}

void SubscriberTimer::setIntervalMilliseconds(int milliseconds)
{
    if (m_timer.interval() != milliseconds)
        m_timer.setInterval(milliseconds);
}
