// A notification server that does not answer, seen from the application
// model: polls and their alert step go on without it, and the sends still in
// flight keep what they use when the model goes away.

#include "ModelFixture.h"

#include "alerts/DBusNotificationCenter.h"
#include "support/NotificationBus.h"

class SlowNotificationServerTest : public ModelFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.start()) << "no private D-Bus session";
        ASSERT_TRUE(m_bus.startServer({ QStringLiteral("body") }));
        m_bus.server.holdCalls = true;
        auto center = std::make_shared<DBusNotificationCenter>(m_bus.client());
        m_center = center;
        m_alertService = AlertService(std::move(center));
    }

    // Lets the server answer and waits until the last send has let go of the
    // notification center.
    void answerAndDrain()
    {
        m_bus.server.holdCalls = false;
        m_bus.server.answerHeldCalls();
        m_alertService = AlertService(std::make_unique<RecordingNotifications>(&m_notifications));
        ASSERT_TRUE(settleUntil([&] { return m_center.expired(); }));
    }

    NotificationBus m_bus;
    std::weak_ptr<DBusNotificationCenter> m_center;
};

TEST_F(SlowNotificationServerTest, TheNextPollRunsWhileANotificationWaits)
{
    const Server hot = hotServer();
    auto model = makeModel();
    settle();
    model->startMonitoring();
    settle();
    ASSERT_EQ(m_fleet.scriptRuns.value(hot.id), 1);
    ASSERT_EQ(model->alerts().size(), 1);
    ASSERT_TRUE(settleUntil([&] { return m_bus.server.heldCalls() == 1; }));

    // The poll is over and its loop sleeps towards the next cycle, which runs
    // on time though the server has not answered.
    ASSERT_EQ(m_clock.pendingSleeps(), 1);
    m_clock.advance(m_clock.requestedSleeps().back());
    EXPECT_EQ(m_fleet.scriptRuns.value(hot.id), 2);
    EXPECT_EQ(m_bus.server.heldCalls(), 1);
    EXPECT_TRUE(m_bus.server.notifications.isEmpty());

    model->stopMonitoring();
    answerAndDrain();
    ASSERT_EQ(m_bus.server.notifications.size(), 1);
    EXPECT_EQ(m_bus.server.notifications[0].summary, QStringLiteral("Critical: hot"));
}

TEST_F(SlowNotificationServerTest, SendsOutliveTheModelAndTheAlertService)
{
    const Server hot = hotServer();
    auto model = makeModel();
    runTask(model->pollServer(hot));
    ASSERT_EQ(model->alerts().size(), 1);
    ASSERT_TRUE(settleUntil([&] { return m_bus.server.heldCalls() == 1; }));

    // The model and the service that started the send go first; the send
    // goes on with the center it holds, then lets it go.
    model.reset();
    answerAndDrain();
    ASSERT_EQ(m_bus.server.notifications.size(), 1);
    EXPECT_EQ(m_bus.server.notifications[0].summary, QStringLiteral("Critical: hot"));
}
