#pragma once

#include "alerts/NotificationCenter.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

// The desktop's notification server (org.freedesktop.Notifications).
//
// The server's capabilities are asked once and kept until another process
// takes the service over; notifications that arrive while the question is
// open wait for the same answer. Every call gives up after a short time-out,
// and only a bounded number of notifications wait for the server at once, so
// a server that never answers costs a few seconds per notification and no
// growing pile of calls.
//
// Lives on the thread that created it. It must outlive its operations:
// AlertService keeps it alive for the sends it starts.
class DBusNotificationCenter : public NotificationCenter {
public:
    static constexpr std::chrono::milliseconds defaultTimeout { 5000 };
    // Further notifications are refused while this many wait for the server.
    static constexpr int maxWaitingNotifications = 32;

    explicit DBusNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
        std::chrono::milliseconds timeout = defaultTimeout);
    ~DBusNotificationCenter() override;

    // There is no permission to ask for: asks the server what it supports.
    QCoro::Task<void> requestAuthorization() override;
    // Throws NotificationError when the server refuses or does not answer in
    // time, or when too many notifications are already waiting.
    QCoro::Task<void> add(NotificationRequest request) override;

    // Notifications sent and not yet answered (or waiting for the capabilities).
    int waitingNotifications() const { return m_waiting; }

    // Escapes the characters that notification body markup reads.
    static QString escapeMarkup(const QString& text);

private:
    QCoro::Task<QStringList> capabilities();
    void forgetCapabilities();

    QDBusConnection m_connection;
    int m_timeoutMs;
    std::unique_ptr<QDBusServiceWatcher> m_ownerWatcher;
    std::optional<QStringList> m_capabilities; // of the current owner, once known
    std::optional<QDBusPendingCall> m_capabilityQuery; // the open question, if any
    quint64 m_querySerial = 0; // numbers the questions asked
    quint64 m_ownerChanges = 0;
    int m_waiting = 0;
};
