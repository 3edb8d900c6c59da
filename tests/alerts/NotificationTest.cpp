// Alert notifications through a recording notification server on a private
// D-Bus session bus: what is posted, the capabilities question, and a server
// that does not answer.

#include "alerts/AlertService.h"
#include "alerts/DBusNotificationCenter.h"
#include "support/NotificationBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <memory>
#include <vector>

namespace {

// QCoro::waitFor swallows exceptions; this hands them over.
struct Outcome {
    bool done = false;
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
    outcome.done = true;
    co_return outcome;
}

// Runs a send in the background, its outcome written where the test looks.
QCoro::Task<void> record(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome)
{
    *outcome = co_await outcomeOf(std::move(task));
}

class Notifications : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.start()) << "no private D-Bus session"; }

    AlertService service() { return AlertService(std::make_shared<DBusNotificationCenter>(bus.client())); }

    static MonitorAlert alert(AlertSeverity severity, const QString& message)
    {
        return MonitorAlert::raise(QUuid::createUuid(), QStringLiteral("db1"), severity, AlertCategory::disk, message,
            QDateTime::currentDateTimeUtc());
    }

    static NotificationRequest request(const QString& body)
    {
        return AlertService::notificationRequest(alert(AlertSeverity::warning, body));
    }

    std::shared_ptr<Outcome> startSend(DBusNotificationCenter& center, const QString& body)
    {
        auto outcome = std::make_shared<Outcome>();
        record(center.add(request(body)), outcome);
        return outcome;
    }

    // Runs the event loop until the condition holds; gives up after a few seconds.
    template <typename Condition>
    static bool settleUntil(Condition condition)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!condition() && elapsed.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        return condition();
    }

    NotificationBus bus;
    FakeNotificationServer& server = bus.server;
};

TEST_F(Notifications, PostsTitleBodyAndCategory)
{
    ASSERT_TRUE(bus.startServer({ QStringLiteral("body") }));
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
    ASSERT_TRUE(bus.startServer({ QStringLiteral("body"), QStringLiteral("body-markup") }));
    AlertService alerts = service();
    QCoro::waitFor(alerts.sendNotification(
        alert(AlertSeverity::warning, QStringLiteral("Disk /mnt/<b>x</b> (/dev/a&b) at 91.0%"))));
    ASSERT_EQ(server.notifications.size(), 1);
    EXPECT_EQ(server.notifications[0].body, QStringLiteral("Disk /mnt/&lt;b&gt;x&lt;/b&gt; (/dev/a&amp;b) at 91.0%"));
}

TEST_F(Notifications, AuthorizationAsksForCapabilities)
{
    ASSERT_TRUE(bus.startServer({ QStringLiteral("body") }));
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

TEST_F(Notifications, CapabilitiesAreAskedOnceAndAgainWhenTheServiceChangesHands)
{
    ASSERT_TRUE(bus.startServer({ QStringLiteral("body-markup") }));
    DBusNotificationCenter center(bus.client());

    // Notifications sent while the question is open wait for the same answer.
    server.holdCalls = true;
    std::vector<std::shared_ptr<Outcome>> sends;
    for (int i = 0; i < 3; ++i)
        sends.push_back(startSend(center, QStringLiteral("a<b")));
    ASSERT_TRUE(settleUntil([&] { return server.heldCalls() == 1; }));
    server.holdCalls = false;
    server.answerHeldCalls();
    ASSERT_TRUE(settleUntil([&] { return sends.back()->done; }));
    QCoro::waitFor(center.add(request(QStringLiteral("a<b"))));
    QCoro::waitFor(center.requestAuthorization());
    EXPECT_EQ(server.capabilityQueries, 1);
    ASSERT_EQ(server.notifications.size(), 4);
    for (const auto& send : sends)
        EXPECT_FALSE(send->failure);
    EXPECT_EQ(server.notifications.last().body, QStringLiteral("a&lt;b"));

    // A new daemon is asked again, once, and its answer is the one used.
    ASSERT_TRUE(bus.stopServer());
    ASSERT_TRUE(bus.startServer({ QStringLiteral("body") }));
    QCoro::waitFor(center.add(request(QStringLiteral("a<b"))));
    QCoro::waitFor(center.add(request(QStringLiteral("a<b"))));
    EXPECT_EQ(server.capabilityQueries, 2);
    ASSERT_EQ(server.notifications.size(), 6);
    EXPECT_EQ(server.notifications.last().body, QStringLiteral("a<b"));
}

TEST_F(Notifications, AnAnswerFromAFormerOwnerIsNotKept)
{
    ASSERT_TRUE(bus.startServer({ QStringLiteral("body-markup") }));
    DBusNotificationCenter center(bus.client());
    server.holdCalls = true;
    QCoro::Task<void> asking = center.requestAuthorization();
    ASSERT_TRUE(settleUntil([&] { return server.heldCalls() == 1; }));

    // The service changes hands while the question is open; the former
    // owner's late answer ends the question but is not taken for the new one.
    ASSERT_TRUE(bus.handOver({ QStringLiteral("body") }));
    server.holdCalls = false;
    server.answerHeldCalls();
    QCoro::waitFor(std::move(asking));
    QCoro::waitFor(center.add(request(QStringLiteral("a<b"))));
    EXPECT_EQ(server.capabilityQueries, 2);
    ASSERT_EQ(server.notifications.size(), 1);
    EXPECT_EQ(server.notifications[0].body, QStringLiteral("a<b"));
}

TEST_F(Notifications, ASilentServerCostsAShortTimeOutPerCall)
{
    ASSERT_TRUE(bus.startServer({ QStringLiteral("body") }));
    server.holdCalls = true;
    DBusNotificationCenter center(bus.client(), std::chrono::milliseconds(200));
    const std::shared_ptr<Outcome> send = startSend(center, QStringLiteral("x"));
    // Well before the bus's own 25 s time-out: the question, then the notification.
    ASSERT_TRUE(settleUntil([&] { return send->done; }));
    ASSERT_TRUE(send->failure);
    EXPECT_THROW(std::rethrow_exception(send->failure), NotificationError);
    EXPECT_EQ(server.capabilityQueries, 1);
    EXPECT_EQ(server.notifications.size(), 1);
    EXPECT_EQ(center.waitingNotifications(), 0);
}

TEST_F(Notifications, OnlyABoundedNumberOfNotificationsWait)
{
    ASSERT_TRUE(bus.startServer({ QStringLiteral("body") }));
    server.holdCalls = true;
    DBusNotificationCenter center(bus.client());
    const int bound = DBusNotificationCenter::maxWaitingNotifications;
    std::vector<std::shared_ptr<Outcome>> sends;
    for (int i = 0; i < bound + 2; ++i)
        sends.push_back(startSend(center, QStringLiteral("n%1").arg(i)));

    // The ones past the bound are refused at once; the others wait.
    EXPECT_EQ(center.waitingNotifications(), bound);
    for (int i = 0; i < bound + 2; ++i) {
        EXPECT_EQ(sends[i]->done, i >= bound) << i;
        if (i >= bound) {
            EXPECT_THROW(std::rethrow_exception(sends[i]->failure), NotificationError);
        }
    }

    // Answered, every waiting one goes through and room is free again.
    ASSERT_TRUE(settleUntil([&] { return server.heldCalls() == 1; }));
    server.answerHeldCalls();
    ASSERT_TRUE(settleUntil([&] { return server.heldCalls() == bound; }));
    server.holdCalls = false;
    server.answerHeldCalls();
    ASSERT_TRUE(settleUntil([&] { return center.waitingNotifications() == 0; }));
    for (int i = 0; i < bound; ++i)
        EXPECT_FALSE(sends[i]->failure) << i;
    QCoro::waitFor(center.add(request(QStringLiteral("later"))));
    EXPECT_EQ(server.notifications.size(), bound + 1);
}

} // namespace
