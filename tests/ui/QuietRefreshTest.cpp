// A refresh that changes nothing says nothing. Qt 6.4 sends a name or
// description change each time a widget's accessible name or description is
// set, even to the text it has, and its AT-SPI bridge passes it on: a reader
// speaks the focused control again on every poll. Views that build their
// rows afresh send a name for each new one. Every page of the main window
// with its sidebar, the tray panel and the settings panes, refreshed again
// with the same data, send no such change; a name that does change is sent
// once.

#include "DetailFixture.h"
#include "HeardEvents.h"
#include "Screenshots.h"
#include "ui/detail/DetailToolbar.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/MenuBarPanel.h"
#include "ui/shell/TarnelApp.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QToolButton>

#include <string_view>

namespace {

// What the views hear from the model after a poll, with nothing new in it.
void refreshWithTheSameData(AppViewModel& model)
{
    Q_EMIT model.serversChanged();
    Q_EMIT model.serverGroupsChanged();
    Q_EMIT model.latestStatsChanged();
    Q_EMIT model.statsHistoryChanged();
    Q_EMIT model.deploymentEventsChanged();
    Q_EMIT model.alertsChanged();
    Q_EMIT model.connectionErrorsChanged();
    Q_EMIT model.alertingServerIdsChanged();
    Q_EMIT model.isAlertSoundingChanged();
    Q_EMIT model.snoozedUntilChanged();
    Q_EMIT model.daemonStatusChanged();
    Q_EMIT model.failureCountsChanged();
    Q_EMIT model.settingsChanged();
    Q_EMIT model.isMonitoringChanged();
    Q_EMIT model.isNetworkAvailableChanged();
    Q_EMIT model.pendingDaemonInstallsChanged();
    Q_EMIT model.daemonUpgradesInProgressChanged();
    settleEvents();
}

// The name and description changes since `from`, as "Class objectName: kind".
QStringList nameChangesSince(qsizetype from)
{
    QStringList changes;
    for (qsizetype i = from; i < HeardEvents::count(); ++i) {
        const HeardEvents::Event& e = HeardEvents::events()[i];
        if (e.type != QAccessible::NameChanged && e.type != QAccessible::DescriptionChanged)
            continue;
        const QString what = e.object ? QString::fromLatin1(e.object->metaObject()->className()) + QLatin1Char(' ')
                + e.object->objectName()
                                      : QStringLiteral("(gone)");
        changes.append(what + (e.type == QAccessible::NameChanged ? QStringLiteral(": name ") + e.name
                                                                    : QStringLiteral(": description ") + e.description));
    }
    return changes;
}

// Name and description changes since `from` that repeat the text their
// control had already sent.
QStringList repeatedTexts(qsizetype from)
{
    QHash<std::pair<const QObject*, int>, QString> said;
    QStringList repeated;
    for (qsizetype i = from; i < HeardEvents::count(); ++i) {
        const HeardEvents::Event& e = HeardEvents::events()[i];
        if (e.type == QAccessible::ObjectDestroyed) {
            said.remove({ e.object.data(), QAccessible::NameChanged });
            said.remove({ e.object.data(), QAccessible::DescriptionChanged });
            continue;
        }
        if (!e.object || (e.type != QAccessible::NameChanged && e.type != QAccessible::DescriptionChanged))
            continue;
        const QString text = e.type == QAccessible::NameChanged ? e.name : e.description;
        const auto key = std::pair<const QObject*, int>(e.object.data(), int(e.type));
        if (const auto before = said.constFind(key); before != said.constEnd() && *before == text)
            repeated.append(QString::fromLatin1(e.object->metaObject()->className()) + QLatin1Char(' ')
                + e.object->objectName() + QStringLiteral(": ") + text);
        said.insert(key, text);
    }
    return repeated;
}

} // namespace

TEST(QuietRefresh, UnchangedNamesAreNotSentAgain)
{
    ASSERT_TRUE(HeardEvents::listen());
    FixtureModel fixture;
    const StandardFleet fleet = fixture.populate();
    // A server with disks, containers and volumes for the detail view.
    const Server docker = fixture.addServer(fixture.makeServer(QStringLiteral("docker-1")));
    setDaemon(fixture, docker, DalvernStatus::installed(QStringLiteral("8"), std::nullopt));
    CannedSample sample;
    sample.runningContainers = 3;
    sample.stoppedContainers = 1;
    pollWith(fixture, docker, sample);
    TarnelViewFactory factory;
    TarnelApp app(fixture.model(), factory, true);
    app.start();
    settleEvents();
    MainWindow* window = app.mainWindow();
    MenuBarPanel panel(fixture.model());
    panel.show();
    SettingsView settings(fixture.model(), SettingsEnvironment().withDefaults(fixture.model()));
    settings.show();
    settleEvents();

    // Each page of the main window beside the sidebar, the tray panel and
    // the settings panes; the Alerts page with alerts, then all clear.
    const QList<std::pair<const char*, SidebarSelection>> pages {
        { "dashboard", SidebarSelection::ofTab(NavigationTab::dashboard) },
        { "alerts", SidebarSelection::ofTab(NavigationTab::alerts) },
        { "detail of a server with containers", SidebarSelection::ofServer(docker.id) },
        { "detail of an alerting server", SidebarSelection::ofServer(fleet.critical.id) },
        { "detail of a snoozed server", SidebarSelection::ofServer(fleet.snoozed.id) },
        { "all-clear alerts", SidebarSelection::ofTab(NavigationTab::alerts) },
    };
    for (const auto& [page, selection] : pages) {
        if (page == std::string_view("all-clear alerts"))
            fixture.model().clearAlerts();
        window->select(selection);
        settleEvents();
        refreshWithTheSameData(fixture.model());
        const qsizetype from = HeardEvents::count();
        refreshWithTheSameData(fixture.model());
        const QStringList changes = nameChangesSince(from);
        EXPECT_TRUE(changes.isEmpty()) << page << ":\n" << changes.join(QLatin1Char('\n')).toStdString();
    }

    // A name that changes is sent once: the snooze control of the detail view.
    window->select(SidebarSelection::ofServer(docker.id));
    settleEvents();
    auto* toolbar = qobject_cast<DetailToolbar*>(window->toolbarItems());
    if (!toolbar && window->toolbarItems())
        toolbar = window->toolbarItems()->findChild<DetailToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    QToolButton* snooze = toolbar->snoozeButton();
    const QString before = snooze->accessibleName();
    fixture.model().stopAlertSound();
    settleEvents();
    qsizetype from = HeardEvents::count();
    fixture.model().snooze(docker.id, SnoozeDuration::minutes15);
    settleEvents();
    refreshWithTheSameData(fixture.model());
    const QList<HeardEvents::Event> renamed = HeardEvents::of(from, QAccessible::NameChanged, snooze);
    ASSERT_EQ(renamed.size(), 1) << nameChangesSince(from).join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(renamed.first().name, before);
    EXPECT_EQ(renamed.first().name, snooze->accessibleName());

    // A poll with a new figure: the controls that show it say so, each once.
    from = HeardEvents::count();
    sample.cpu = 87.6;
    pollWith(fixture, docker, sample);
    settleEvents();
    refreshWithTheSameData(fixture.model());
    const QStringList changes = nameChangesSince(from);
    EXPECT_TRUE(changes.contains(QStringLiteral("MetricCard card:cpu: name CPU, 87.6%, 4 cores")))
        << changes.join(QLatin1Char('\n')).toStdString();
    const QStringList repeated = repeatedTexts(from);
    EXPECT_TRUE(repeated.isEmpty()) << repeated.join(QLatin1Char('\n')).toStdString();
}
