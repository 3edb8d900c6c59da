#pragma once

// Turns accessibility on as a desktop with a screen reader has it: starts
// the D-Bus session's accessibility bus and waits for Qt's bridge to take it
// up. Tests that read what reaches assistive technology run on the X server
// with a D-Bus session of their own (dbus-run-session, xvfb-run).
//
//   ASSERT_TRUE(turnAccessibilityOn()) << "no accessibility bus";

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>

inline bool turnAccessibilityOn()
{
    const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress")));
    if (address.type() == QDBusMessage::ErrorMessage)
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return QAccessible::isActive();
}
