#pragma once

// A private D-Bus session bus with a notification server on it that records
// what it is sent. The server can keep calls unanswered (a hung notification
// daemon) and can be restarted under a new connection (another owner of the
// service, as when the desktop's daemon is replaced).

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QVariantMap>

#include <memory>
#include <utility>

struct RecordedNotification {
    QString appName;
    QString summary;
    QString body;
    QVariantMap hints;
};

// Answers on the thread it lives on, like any exported object.
class FakeNotificationServer final : public QDBusVirtualObject {
public:
    QStringList capabilities;
    QList<RecordedNotification> notifications; // every Notify received, answered or not
    int capabilityQueries = 0;
    bool holdCalls = false; // while set, calls are kept unanswered

    int heldCalls() const { return int(m_held.size()); }

    // Sends the answers of every call kept so far, as they were when the
    // call came in.
    void answerHeldCalls()
    {
        for (const auto& [reply, connection] : std::exchange(m_held, {}))
            connection.send(reply);
    }

    QString introspect(const QString&) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.Notifications"))
            return false;
        if (message.member() == QLatin1String("GetCapabilities")) {
            ++capabilityQueries;
        } else if (message.member() == QLatin1String("Notify") && message.arguments().size() == 8) {
            const QVariantList a = message.arguments();
            notifications.append({ a[0].toString(), a[3].toString(), a[4].toString(),
                qdbus_cast<QVariantMap>(a[6].value<QDBusArgument>()) });
        } else {
            return false;
        }
        const QDBusMessage reply = message.member() == QLatin1String("GetCapabilities")
            ? message.createReply(QVariant::fromValue(capabilities))
            : message.createReply(QVariant::fromValue(uint(notifications.size())));
        if (holdCalls)
            m_held.append({ reply, connection });
        else
            connection.send(reply);
        return true;
    }

private:

    QList<std::pair<QDBusMessage, QDBusConnection>> m_held;
};

class NotificationBus {
public:
    static inline const QString clientName = QStringLiteral("notification-client");
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

    ~NotificationBus()
    {
        m_ownerWatcher.reset();
        stopServer();
        QDBusConnection::disconnectFromBus(clientName);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }

    // Starts the bus daemon and connects the client; false when it failed.
    bool start()
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({ QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address") });
        m_daemon.start();
        if (!m_daemon.waitForStarted())
            return false;
        QByteArray line;
        while (!line.contains('\n') && m_daemon.waitForReadyRead(10000))
            line += m_daemon.readAllStandardOutput();
        m_address = QString::fromUtf8(line).trimmed();
        if (m_address.isEmpty() || !client().isConnected())
            return false;
        m_ownerWatcher = std::make_unique<QDBusServiceWatcher>(serviceName, client(),
            QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(m_ownerWatcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, m_ownerWatcher.get(),
            [this](const QString&, const QString&, const QString& owner) { m_ownerSeenByClient = owner; });
        return true;
    }

    QDBusConnection client() const { return QDBusConnection::connectToBus(m_address, clientName); }

    // Puts the server on the bus under a connection of its own and returns
    // once the client has seen it take the service.
    bool startServer(QStringList capabilities)
    {
        server.capabilities = std::move(capabilities);
        m_serverNames.append(QStringLiteral("notification-server-%1").arg(++m_serverStarts));
        QDBusConnection connection = QDBusConnection::connectToBus(m_address, m_serverNames.last());
        if (!connection.isConnected()
            || !connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server)
            || !connection.registerService(serviceName))
            return false;
        return clientSees(connection.baseService());
    }

    // The current connection gives the service up but stays on the bus (it can
    // still answer what it holds); a new one takes it with these capabilities.
    bool handOver(QStringList capabilities)
    {
        if (m_serverNames.isEmpty()
            || !QDBusConnection(m_serverNames.last()).unregisterService(serviceName))
            return false;
        return startServer(std::move(capabilities));
    }

    // Every server connection leaves the bus; returns once the client has
    // seen the service without owner.
    bool stopServer()
    {
        if (m_serverNames.isEmpty())
            return true;
        for (const QString& name : std::exchange(m_serverNames, {}))
            QDBusConnection::disconnectFromBus(name);
        return !m_ownerWatcher || clientSees(QString());
    }

    FakeNotificationServer server;

private:
    bool clientSees(const QString& owner)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (m_ownerSeenByClient != owner && elapsed.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        // Other watchers of the client were told in the same turn.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return m_ownerSeenByClient == owner;
    }

    QProcess m_daemon;
    QString m_address;
    QStringList m_serverNames; // the last one owns the service
    int m_serverStarts = 0;
    QString m_ownerSeenByClient;
    std::unique_ptr<QDBusServiceWatcher> m_ownerWatcher;
};
