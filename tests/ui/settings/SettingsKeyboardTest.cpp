// The settings window and its sheets from the keyboard: the customise sheet
// opens on its first period, a confirmation on Cancel, and Tab stops only at
// controls, never at a pane's bare scroll area.

#include "FixtureModel.h"
#include "FocusProbe.h"
#include "Screenshots.h"
#include "ui/settings/DataPane.h"
#include "ui/settings/HistoryCustomiseSheet.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TEST(SettingsKeyboard, TheCustomiseSheetOpensOnItsFirstPeriod)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    HistoryCustomiseSheet sheet(RetentionPolicy {});
    ASSERT_TRUE(showActive(&sheet));
    EXPECT_EQ(QApplication::focusWidget(), sheet.periodPicker(0)) << stopName(QApplication::focusWidget()).toStdString();
    EXPECT_EQ(stopNames(tabStops(&sheet)),
        (QStringList { "historyPeriod0", "historyPeriod1", "historyPeriod2", "historyPeriod3", "historyCustomiseCancel",
            "historyCustomiseDone" }));
}

TEST(SettingsKeyboard, TheClearConfirmationOpensOnCancel)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    fixture.model().setFixtureDeploymentCount(5);
    DataPane pane(fixture.model(), SettingsEnvironment().withDefaults(fixture.model()));
    ASSERT_TRUE(showActive(&pane));
    pane.clearButton()->click();
    QMessageBox* box = pane.clearConfirmation();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(waitActive(box));
    EXPECT_EQ(QApplication::focusWidget(), box->button(QMessageBox::Cancel));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settleEvents();
    EXPECT_EQ(fixture.model().fixtureDeploymentCount(), 5);
}

TEST(SettingsKeyboard, EveryPaneStopsOnlyAtItsControls)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new SettingsView(fixture.model(), SettingsEnvironment());
    layout->addWidget(view);
    ASSERT_TRUE(showActive(&window));
    for (const SettingsTab tab : { SettingsTab::general, SettingsTab::appearance, SettingsTab::data, SettingsTab::history,
             SettingsTab::updates, SettingsTab::daemon, SettingsTab::about }) {
        fixture.model().setSettingsTabSelection(tab);
        settleEvents();
        const QList<QWidget*> stops = tabStops(&window);
        EXPECT_FALSE(stops.isEmpty());
        for (QWidget* stop : stops)
            EXPECT_FALSE(qobject_cast<QScrollArea*>(stop))
                << stopName(stop).toStdString() << " on tab " << int(tab);
    }
}

// Tab walks the Data pane as it shows it, top down: the configuration
// export's server boxes between "Select all" and the metrics option, before
// "Export JSON…", also for a server added while the pane is open.
TEST(SettingsKeyboard, TheDataPaneTabsInTheOrderItShows)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    fixture.addServer(fixture.makeServer(QStringLiteral("web-1")));
    fixture.addServer(fixture.makeServer(QStringLiteral("db-1")));
    fixture.model().setFixtureDeploymentCount(5);
    DataPane pane(fixture.model(), SettingsEnvironment().withDefaults(fixture.model()));
    pane.resize(640, 900);
    ASSERT_TRUE(showActive(&pane));
    settleEvents();
    // The stops Tab reaches from the first one, by key, once round.
    const auto walk = [&pane] {
        QWidget* first = tabStops(&pane).value(0);
        if (!first)
            return QStringList();
        first->setFocus(Qt::TabFocusReason);
        QStringList names { stopName(first) };
        for (int i = 0; i < 40; ++i) {
            QWidget* reached = pressTab();
            if (!reached || reached == first || !pane.isAncestorOf(reached))
                break;
            names.append(stopName(reached));
        }
        return names;
    };
    const QStringList top { "showDeploymentMarkers", "clearDeployments" };
    const QStringList twoServers = top
        + QStringList { "exportCSV", "exportCSV", "toggleAllServers", "exportServer", "exportServer", "includeMetrics",
              "exportJSON" };
    EXPECT_EQ(walk(), twoServers);

    fixture.addServer(fixture.makeServer(QStringLiteral("cache-1")));
    settleEvents();
    const QStringList threeServers = top
        + QStringList { "exportCSV", "exportCSV", "exportCSV", "toggleAllServers", "exportServer", "exportServer",
              "exportServer", "includeMetrics", "exportJSON" };
    EXPECT_EQ(walk(), threeServers);
}
