#pragma once

#include "alerts/NotificationCenter.h"

#include <QDBusConnection>
#include <QStringList>

// The desktop's notification server (org.freedesktop.Notifications).
class DBusNotificationCenter : public NotificationCenter {
public:
    explicit DBusNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus());

    // There is no permission to ask for: asks the server what it supports.
    QCoro::Task<void> requestAuthorization() override;
    QCoro::Task<void> add(NotificationRequest request) override;

    // Escapes the characters that notification body markup reads.
    static QString escapeMarkup(const QString& text);

private:
    QCoro::Task<QStringList> capabilities();

    QDBusConnection m_connection;
};
