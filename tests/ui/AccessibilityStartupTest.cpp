// Screen readers from the first widget on. With accessibility active before
// the application makes any widget (as when a screen reader runs from
// login), the first time-range chips of the process read as a group of radio
// buttons like every later one. A program of its own, on an X display with
// the accessibility bus of its own D-Bus session: Qt keeps the interface it
// made for a widget, so only a fresh process meets the first one, and only a
// platform with a bridge to assistive technology turns accessibility on.
// Controls that show only an icon or a placeholder are named after their
// tool tip or placeholder.

#include "AccessibilityBus.h"
#include "FixtureModel.h"
#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "ui/charts/DeployMarkerStrip.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/dashboard/RangeChipGroup.h"
#include "ui/detail/DetailToolbar.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/shell/TarnelApp.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

class AccessibilityStartupTest : public ::testing::Test {
protected:
    // The detail view of a server, in the program's own main window.
    void openDetail(TarnelApp& app, const Server& server)
    {
        app.start();
        settleEvents();
        app.mainWindow()->select(SidebarSelection::ofServer(server.id));
        settleEvents();
    }
};

} // namespace

TEST_F(AccessibilityStartupTest, TheFirstRangeChipsReadAsRadioButtons)
{
    ASSERT_TRUE(turnAccessibilityOn()) << "no accessibility bus";
    FixtureModel fixture;
    const StandardFleet fleet = fixture.populate();
    TarnelViewFactory factory;
    TarnelApp app(fixture.model(), factory, true);
    openDetail(app, fleet.healthy);

    const QList<RangeChipGroup*> groups = app.mainWindow()->findChildren<RangeChipGroup*>();
    ASSERT_EQ(groups.size(), 1);
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(groups.first());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Time range"));
    const QStringList labels { QStringLiteral("1H"), QStringLiteral("4H"), QStringLiteral("8H"), QStringLiteral("12H"),
        QStringLiteral("24H"), QStringLiteral("7D"), QStringLiteral("30D") };
    ASSERT_EQ(group->childCount(), labels.size());
    for (int i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(group->child(i)->role(), QAccessible::RadioButton) << i;
        EXPECT_EQ(group->child(i)->text(QAccessible::Name), labels[i]);
        EXPECT_EQ(group->child(i)->state().checked, i == groups.first()->chosenIndex()) << i;
    }
}

TEST_F(AccessibilityStartupTest, IconOnlyControlsAreNamedAfterTheirHelp)
{
    FixtureModel fixture;
    const StandardFleet fleet = fixture.populate();
    TarnelViewFactory factory;
    TarnelApp app(fixture.model(), factory, true);
    app.start();
    settleEvents();
    auto* search = app.mainWindow()->findChild<QLineEdit*>(QStringLiteral("serverSearch"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(accessibleName(search), search->placeholderText());
    EXPECT_FALSE(accessibleName(search).isEmpty());

    openDetail(app, fleet.healthy);
    auto* toolbar = app.mainWindow()->findChild<DetailToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    const QList<QToolButton*> buttons { toolbar->snoozeButton(), toolbar->refreshButton(), toolbar->alertsButton(),
        toolbar->settingsButton() };
    for (QToolButton* button : buttons) {
        EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
        EXPECT_EQ(accessibleName(button), button->toolTip()) << button->objectName().toStdString();
    }
    EXPECT_EQ(accessibleName(toolbar->refreshButton()), QStringLiteral("Refresh"));
    EXPECT_EQ(accessibleName(toolbar->settingsButton()), QStringLiteral("Server Settings"));
    // The snooze control's name follows its state.
    fixture.model().stopAlertSound();
    fixture.model().snooze(fleet.healthy.id, SnoozeDuration::minutes15);
    settleEvents();
    EXPECT_EQ(accessibleName(toolbar->snoozeButton()), toolbar->snoozeButton()->toolTip());
    EXPECT_TRUE(accessibleName(toolbar->snoozeButton()).startsWith(QStringLiteral("Snoozed (")));

    const QList<TimeSeriesChartView*> charts = app.mainWindow()->findChildren<TimeSeriesChartView*>();
    ASSERT_FALSE(charts.isEmpty());
    // A disk chart's hide button names its disk; its tool tip stays as shown.
    int disks = 0;
    for (TimeSeriesChartView* chart : charts) {
        const QString title = chart->inputs().title;
        if (!title.startsWith(QStringLiteral("Disk: ")))
            continue;
        ++disks;
        EXPECT_EQ(accessibleName(chart->hideButton()),
            QStringLiteral("Hide the ") + title.mid(6) + QStringLiteral(" chart"));
        EXPECT_EQ(chart->hideButton()->toolTip(), QStringLiteral("Hide this chart"));
    }
    EXPECT_GT(disks, 0);
}

// With a screen reader from the start, every pop-up of the program's first
// window reads by its label, not by the value it shows (Qt's own interface
// names a pop-up by its value on Linux); the value is its value. The Alerts
// page's filters, made with the window, are the first pop-ups of the process.
TEST_F(AccessibilityStartupTest, ThePopUpsOfTheFirstWindowReadByTheirLabels)
{
    ASSERT_TRUE(turnAccessibilityOn()) << "no accessibility bus";
    FixtureModel fixture;
    fixture.populate();
    TarnelViewFactory factory;
    TarnelApp app(fixture.model(), factory, true);
    app.start();
    settleEvents();
    app.mainWindow()->select(SidebarSelection::ofTab(NavigationTab::alerts));
    settleEvents();
    int pickers = 0;
    for (QComboBox* picker : app.mainWindow()->findChildren<QComboBox*>()) {
        if (!picker->isVisible())
            continue;
        ++pickers;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(picker);
        ASSERT_NE(face, nullptr);
        const QString label = picker->accessibleName();
        EXPECT_FALSE(label.isEmpty()) << picker->objectName().toStdString();
        EXPECT_EQ(face->text(QAccessible::Name), label) << picker->objectName().toStdString();
        EXPECT_EQ(face->text(QAccessible::Value), picker->currentText()) << picker->objectName().toStdString();
    }
    EXPECT_GT(pickers, 0);
}

namespace {

// What the program tells assistive technology, kept in place of the bridge.
struct KeptEvent {
    QAccessible::Event type;
    QObject* object;
    int child;
};
QList<KeptEvent> keptEvents;
void keepEvent(QAccessibleEvent* event)
{
    keptEvents.append({ event->type(), event->object(), event->child() });
}

} // namespace

// With a screen reader listening, the detail view's charts read as charts
// named and described, and their deployment strips as lists of markers; a
// new summary is sent as a description change, the keyboard's moves over
// the markers as the focus of each marker, after the strip's own.
TEST_F(AccessibilityStartupTest, ChartsAndMarkersTellTheReaderWhatChanged)
{
    ASSERT_TRUE(turnAccessibilityOn()) << "no accessibility bus";
    FixtureModel fixture;
    const StandardFleet fleet = fixture.populate();
    AppViewModelTestAccess::setTwoDeployments(fixture.model(), fleet.healthy.id);
    TarnelViewFactory factory;
    TarnelApp app(fixture.model(), factory, true);
    openDetail(app, fleet.healthy);
    MainWindow* window = app.mainWindow();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    settleEvents();

    TimeSeriesChartView* chart = nullptr;
    for (TimeSeriesChartView* candidate : window->findChildren<TimeSeriesChartView*>())
        if (candidate->inputs().title == QStringLiteral("Memory Usage"))
            chart = candidate;
    ASSERT_NE(chart, nullptr);
    QAccessibleInterface* chartFace = QAccessible::queryAccessibleInterface(chart);
    EXPECT_EQ(chartFace->role(), QAccessible::Chart);
    EXPECT_EQ(chartFace->text(QAccessible::Name), QStringLiteral("Memory Usage"));
    EXPECT_FALSE(chartFace->text(QAccessible::Description).isEmpty());
    DeployMarkerStrip* strip = nullptr;
    for (DeployMarkerStrip* candidate : window->findChildren<DeployMarkerStrip*>())
        if (candidate->accessibleName() == QStringLiteral("Deployments under Memory Usage"))
            strip = candidate;
    ASSERT_NE(strip, nullptr);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(strip);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(1)->role(), QAccessible::ListItem);
    EXPECT_TRUE(list->child(1)->text(QAccessible::Name).startsWith(QStringLiteral("Deployment, 12 min. ago")))
        << list->child(1)->text(QAccessible::Name).toStdString();

    keptEvents.clear();
    QAccessible::installUpdateHandler(keepEvent);
    strip->setFocus(Qt::TabFocusReason);
    settleEvents();
    QTest::keyClick(strip, Qt::Key_Right);
    TimeSeriesChartInputs empty = chart->inputs();
    for (ChartSeries& series : empty.series)
        series.data.clear();
    chart->setInputs(empty);
    chart->setInputs(empty); // nothing new to say
    QAccessible::installUpdateHandler(nullptr);

    QList<int> focused; // -1: the strip itself
    int described = 0;
    for (const KeptEvent& kept : std::as_const(keptEvents)) {
        if (kept.type == QAccessible::Focus && kept.object == strip)
            focused.append(kept.child);
        if (kept.type == QAccessible::DescriptionChanged && kept.object == chart)
            ++described;
    }
    EXPECT_EQ(focused, (QList<int> { -1, 0, 1 }));
    EXPECT_EQ(described, 1);
    EXPECT_TRUE(chartFace->text(QAccessible::Description).endsWith(QStringLiteral("no data")));
}

// A row of choices reached by Tab: after the group, the reader is told of
// the chosen choice, so it says which one is chosen and not only the
// group's name; the arrows then move it from choice to choice.
TEST_F(AccessibilityStartupTest, TabIntoChoicesNamesTheChosenOne)
{
    ASSERT_TRUE(turnAccessibilityOn()) << "no accessibility bus";
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* choices = new SegmentedControl({ QStringLiteral("SSH Key"), QStringLiteral("Password") }, &window);
    choices->setAccessibleName(QStringLiteral("Auth"));
    choices->setSelected(1);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(choices);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    before->setFocus();
    settleEvents();

    keptEvents.clear();
    QAccessible::installUpdateHandler(keepEvent);
    QTest::keyClick(before, Qt::Key_Tab);
    settleEvents();
    ASSERT_TRUE(choices->hasFocus());
    QTest::keyClick(choices, Qt::Key_Left);
    settleEvents();
    QAccessible::installUpdateHandler(nullptr);

    QList<int> focused; // -1: the group itself
    for (const KeptEvent& kept : std::as_const(keptEvents))
        if (kept.type == QAccessible::Focus && kept.object == choices)
            focused.append(kept.child);
    EXPECT_EQ(focused, (QList<int> { -1, 1, 0 }));
}
