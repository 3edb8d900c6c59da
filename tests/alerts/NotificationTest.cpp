// Alert notifications through a recording notification server on a private
// D-Bus session bus.

#include "alerts/AlertService.h"
#include "alerts/DBusNotificationCenter.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QVariantMap>

namespace {

struct RecordedNotification {
    QString appName;
    QString summary;
    QString body;
    QVariantMap hints;
};

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList capabilities;
    QList<RecordedNotification> notifications;
    int capabilityQueries = 0;

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityQueries;
        return capabilities;
    }

    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        notifications.append({ appName, summary, body, hints });
        return uint(notifications.size());
    }
};

// QCoro::waitFor swallows exceptions; this hands them over.
struct Outcome {
    std::exception_ptr failure;
};

QCoro::Task<Outcome> outcomeOf(QCoro::Task<void> task)
{
    Outcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

class Notifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus.setProgram(QStringLiteral("dbus-daemon"));
        bus.setArguments({ QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address") });
        bus.start();
        ASSERT_TRUE(bus.waitForStarted());
        QByteArray line;
        while (!line.contains('\n') && bus.waitForReadyRead(10000))
            line += bus.readAllStandardOutput();
        address = QString::fromUtf8(line).trimmed();
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon printed no address";
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-client"));
        bus.kill();
        bus.waitForFinished();
    }

    void startServer(QStringList capabilities)
    {
        server.capabilities = std::move(capabilities);
        QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("notification-server"));
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    AlertService service()
    {
        return AlertService(std::make_unique<DBusNotificationCenter>(
            QDBusConnection::connectToBus(address, QStringLiteral("notification-client"))));
    }

    static MonitorAlert alert(AlertSeverity severity, const QString& message)
    {
        return MonitorAlert::raise(QUuid::createUuid(), QStringLiteral("db1"), severity, AlertCategory::disk, message,
            QDateTime::currentDateTimeUtc());
    }

    QProcess bus;
    QString address;
    FakeNotificationServer server;
};

TEST_F(Notifications, PostsTitleBodyAndCategory)
{
    startServer({ QStringLiteral("body") });
    AlertService alerts = service();
    const QString message = QStringLiteral("Disk / (/dev/sda1) at 95.0% (threshold: 90%, 47.5G / 50.0G)");
    QCoro::waitFor(alerts.sendNotification(alert(AlertSeverity::critical, message)));
    QCoro::waitFor(alerts.sendNotification(alert(AlertSeverity::warning, QStringLiteral("a < b & c"))));

    ASSERT_EQ(server.notifications.size(), 2);
    const RecordedNotification& first = server.notifications[0];
    EXPECT_EQ(first.appName, QStringLiteral("Tarnel"));
    EXPECT_EQ(first.summary, QStringLiteral("Critical: db1"));
    EXPECT_EQ(first.body, message);
    EXPECT_EQ(first.hints.value(QStringLiteral("category")).toString(), QStringLiteral("SERVER_ALERT"));
    EXPECT_EQ(server.notifications[1].summary, QStringLiteral("Warning: db1"));
    // Without body markup the text goes as it is.
    EXPECT_EQ(server.notifications[1].body, QStringLiteral("a < b & c"));
}

TEST_F(Notifications, ServerTextIsEscapedWhenTheBodyIsMarkup)
{
    startServer({ QStringLiteral("body"), QStringLiteral("body-markup") });
    AlertService alerts = service();
    QCoro::waitFor(alerts.sendNotification(
        alert(AlertSeverity::warning, QStringLiteral("Disk /mnt/<b>x</b> (/dev/a&b) at 91.0%"))));
    ASSERT_EQ(server.notifications.size(), 1);
    EXPECT_EQ(server.notifications[0].body, QStringLiteral("Disk /mnt/&lt;b&gt;x&lt;/b&gt; (/dev/a&amp;b) at 91.0%"));
}

TEST_F(Notifications, AuthorizationAsksForCapabilities)
{
    startServer({ QStringLiteral("body") });
    AlertService alerts = service();
    QCoro::waitFor(alerts.requestAuthorization());
    EXPECT_EQ(server.capabilityQueries, 1);
}

TEST_F(Notifications, ARefusedNotificationFailsTheSend)
{
    AlertService alerts = service(); // nobody owns org.freedesktop.Notifications
    const std::exception_ptr failure
        = QCoro::waitFor(outcomeOf(alerts.sendNotification(alert(AlertSeverity::critical, QStringLiteral("x"))))).failure;
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), NotificationError);
    // Asking for authorization never fails.
    QCoro::waitFor(alerts.requestAuthorization());
}

} // namespace

#include "NotificationTest.moc"
