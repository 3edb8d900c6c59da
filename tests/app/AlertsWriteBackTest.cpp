// The alert list reaches "alerts.json" on its own: a new alert and a read mark
// are written a few seconds later in one write, a pending change is written
// at quit, and a restart shows the list as it was. Without persistence
// nothing is written.

#include "ModelFixture.h"

namespace {

// Each alert by id with its read mark (stored times keep whole seconds only).
QList<std::pair<QUuid, bool>> marks(const QList<MonitorAlert>& alerts)
{
    QList<std::pair<QUuid, bool>> all;
    for (const MonitorAlert& alert : alerts)
        all.append({ alert.id, alert.isRead });
    return all;
}

class AlertsWriteBack : public ModelFixture {
protected:
    std::optional<QList<MonitorAlert>> storedAlerts() const { return PersistenceService(m_dir.path()).load().alerts; }
    bool alertsFileExists() const { return QFile::exists(m_dir.filePath(PersistenceService::alertsFile)); }
};

} // namespace

TEST_F(AlertsWriteBack, NewAlertsAndReadMarksAreWrittenTogetherShortlyAfter)
{
    const Server hot = hotServer();
    auto model = makeModel();
    runTask(model->pollServer(hot));
    ASSERT_FALSE(model->alerts().isEmpty());
    model->markAlertRead(model->alerts().first().id);
    // Not at once: one write for the burst.
    EXPECT_FALSE(alertsFileExists());
    EXPECT_TRUE(model->hasPendingAlertsWrite());

    ASSERT_TRUE(settleUntil([&] { return alertsFileExists(); }, 10));
    EXPECT_FALSE(model->hasPendingAlertsWrite());
    const std::optional<QList<MonitorAlert>> stored = storedAlerts();
    ASSERT_TRUE(stored);
    EXPECT_EQ(marks(*stored), marks(model->alerts()));
    EXPECT_TRUE(stored->first().isRead);
}

TEST_F(AlertsWriteBack, APendingChangeIsWrittenAtQuitAndARestartShowsTheList)
{
    const Server hot = hotServer();
    QList<MonitorAlert> before;
    {
        auto model = makeModel();
        runTask(model->pollServer(hot));
        ASSERT_FALSE(model->alerts().isEmpty());
        model->markAllAlertsRead();
        before = model->alerts();
        model->prepareToQuit();
        EXPECT_FALSE(model->hasPendingAlertsWrite());
        ASSERT_TRUE(storedAlerts());
        EXPECT_EQ(marks(*storedAlerts()), marks(before));
    }
    auto restarted = makeModel();
    EXPECT_EQ(marks(restarted->alerts()), marks(before));
    EXPECT_EQ(restarted->unreadAlertCount(), 0);
    // Loading is no change: nothing waits to be written.
    EXPECT_FALSE(restarted->hasPendingAlertsWrite());
}

TEST_F(AlertsWriteBack, WithoutPersistenceNothingIsWritten)
{
    const Server hot = hotServer();
    {
        auto model = makeModel(false);
        runTask(model->saveServer(hot, {}));
        runTask(model->pollServer(hot));
        ASSERT_FALSE(model->alerts().isEmpty());
        EXPECT_FALSE(model->hasPendingAlertsWrite());
        model->prepareToQuit();
    }
    EXPECT_FALSE(alertsFileExists());
}
