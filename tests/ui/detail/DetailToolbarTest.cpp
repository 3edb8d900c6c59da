// The detail toolbar and the alert settings panel: the snooze button's
// states (also turning idle at the snooze's end with no other event), and a
// panel that writes to the model only when the user changes something.

#include "DetailFixture.h"

#include "FocusProbe.h"
#include "WidgetProbe.h"
#include "support/RunTask.h"
#include "Screenshots.h"
#include "ui/detail/DetailToolbar.h"
#include "ui/detail/ServerAlertsPanel.h"
#include "ui/editor/ServerEditDialog.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class DetailToolbarTest : public ::testing::Test {
protected:
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
};

} // namespace

TEST_F(DetailToolbarTest, SnoozeStatesAndTheirEnd)
{
    const Server web = fixture.addServer(fixture.makeServer(QStringLiteral("web-1")));
    DetailToolbar toolbar(fixture.model(), web, {});
    EXPECT_EQ(toolbar.snoozeSymbol(), QStringLiteral("moon.zzz"));
    EXPECT_EQ(toolbar.snoozeButton()->toolTip(), QStringLiteral("Snooze 15 min"));
    EXPECT_TRUE(toolbar.snoozeMenuTexts().contains(QStringLiteral("Snooze alerts")));

    toolbar.snoozeButton()->click(); // a plain click snoozes for 15 minutes
    settleEvents();
    EXPECT_EQ(toolbar.snoozeSymbol(), QStringLiteral("moon.zzz.fill"));
    EXPECT_EQ(toolbar.snoozeButton()->toolTip(), QStringLiteral("Snoozed (15m)"));
    const QStringList menu = toolbar.snoozeMenuTexts();
    EXPECT_TRUE(menu.contains(QStringLiteral("Snoozed for 15m")));
    EXPECT_TRUE(menu.contains(QStringLiteral("Unsnooze")));
    EXPECT_TRUE(menu.contains(QStringLiteral("Change duration")));
    EXPECT_TRUE(menu.contains(QStringLiteral("Until tomorrow")));

    // The end of the snooze turns the button idle with no other event.
    fixture.clock().advance(15 * 60 + 1);
    settleEvents();
    EXPECT_EQ(toolbar.snoozeSymbol(), QStringLiteral("moon.zzz"));
    EXPECT_EQ(toolbar.snoozeButton()->toolTip(), QStringLiteral("Snooze 15 min"));
}

TEST_F(DetailToolbarTest, AlertsButtonAndTheEditor)
{
    Server web = fixture.makeServer(QStringLiteral("web-1"));
    web.alertsEnabled = false;
    web = fixture.addServer(web);
    int editors = 0;
    DetailToolbar toolbar(fixture.model(), web, [&](const Server& shown, QWidget* parent) {
        ++editors;
        EXPECT_EQ(shown.id, web.id);
        return new QDialog(parent);
    });
    EXPECT_EQ(toolbar.alertsSymbol(), QStringLiteral("bell.slash"));
    EXPECT_EQ(toolbar.alertsButton()->toolTip(), QStringLiteral("Alerts off — turn on and edit thresholds"));
    toolbar.settingsButton()->click();
    EXPECT_EQ(editors, 1);
    ASSERT_NE(toolbar.editor(), nullptr);
    EXPECT_EQ(toolbar.editor()->windowModality(), Qt::WindowModal);
    toolbar.editor()->close();
}

TEST_F(DetailToolbarTest, TheProgramsGearOpensTheServerEditor)
{
    const Server web = fixture.addServer(fixture.makeServer(QStringLiteral("web-1")));
    TarnelViewFactory factory;
    const ShellPage page = factory.makeServerDetail(fixture.model(), web);
    std::unique_ptr<QWidget> content(page.content);
    std::unique_ptr<QWidget> items(page.toolbarItems);
    auto* toolbar = qobject_cast<DetailToolbar*>(page.toolbarItems);
    ASSERT_NE(toolbar, nullptr);
    toolbar->settingsButton()->click();
    QPointer<QDialog> editor = toolbar->editor();
    ASSERT_NE(qobject_cast<ServerEditDialog*>(editor.data()), nullptr);
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    EXPECT_EQ(editor->parentWidget(), toolbar->window());
    editor->close();
    settleEvents();
    EXPECT_TRUE(editor.isNull()) << "the editor goes when it closes";
}

TEST_F(DetailToolbarTest, AlertsPanelWritesOnlyWhatTheUserChanges)
{
    Server web = fixture.makeServer(QStringLiteral("web-1"));
    web.thresholds.cpuWarning = 72.5;
    web.thresholds.warmupSeconds = 45;
    web = fixture.addServer(web);
    QSignalSpy saves(&fixture.model(), &AppViewModel::serversChanged);
    ServerAlertsPanel panel(fixture.model(), web.id);
    panel.show();
    settleEvents();
    EXPECT_EQ(panel.sliderText(QStringLiteral("CPU Warning")), QStringLiteral("72%"));
    EXPECT_EQ(panel.warmup()->currentIndex(), -1) << "45 s is none of the choices";
    EXPECT_EQ(panel.recovery()->currentText(), QStringLiteral("20 seconds"));
    panel.refresh();
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(fixture.model().servers().first().thresholds.cpuWarning, 72.5);
    saveScreenshots(fixture.model(), &panel, QStringLiteral("server-alerts"), QStringLiteral("stored-values"));

    panel.slider(QStringLiteral("Memory Critical"))->setValue(85); // as a drag would
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(fixture.model().servers().first().thresholds.memoryCritical, 85);
    EXPECT_EQ(fixture.model().servers().first().thresholds.cpuWarning, 72.5) << "untouched fields stay";

    panel.alertsSwitch()->click();
    EXPECT_FALSE(fixture.model().servers().first().alertsEnabled);
    EXPECT_FALSE(panel.settings()->isVisible());

    // The server removed while the panel is open: it shows nothing at all.
    runTask(fixture.model().removeServer(fixture.model().servers().first(), false));
    settleEvents();
    EXPECT_FALSE(panel.alertsSwitch()->isVisible());
    for (QWidget* child : panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(child->isVisible()) << child->metaObject()->className();
}

// The alert settings open from the keyboard with the focus on their first
// control, read as a dialog named for the server, walk by Tab, and give the
// focus back to the button as they close; their pickers are named by their
// rows, not by their values.
TEST_F(DetailToolbarTest, TheAlertSettingsFromTheKeyboard)
{
    Server shown = fixture.makeServer(QStringLiteral("web-1"));
    shown.alertsEnabled = true;
    const Server web = fixture.addServer(shown);
    QWidget window;
    auto* toolbar = new DetailToolbar(fixture.model(), web, {}, &window);
    toolbar->move(10, 10);
    window.resize(400, 80);
    ASSERT_TRUE(showActive(&window));
    toolbar->alertsButton()->setFocus(Qt::TabFocusReason);
    window.setAttribute(Qt::WA_KeyboardFocusChange); // as Tab leaves it
    QTest::keyClick(toolbar->alertsButton(), Qt::Key_Space);
    settleEvents();
    QFrame* popup = toolbar->alertsPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    auto* panel = popup->findChild<ServerAlertsPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), panel->alertsSwitch()) << stopName(QApplication::focusWidget()).toStdString();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(popup);
    EXPECT_EQ(face->role(), QAccessible::Dialog);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Alert settings for web-1"));
    saveScreenshots(fixture.model(), popup, QStringLiteral("server-alerts"), QStringLiteral("opened-by-keyboard"));
    // Its ring shows round the box, in a row of its own above the box's fill.
    const QImage box = panel->alertsSwitch()->grab().toImage();
    const QColor accent = TarnelThemeRoot::current().text(ThemeColor::accent);
    int ringRows = 0;
    for (int y = 0; y < box.height() / 2; ++y) {
        int ring = 0;
        for (int x = 0; x < box.width(); ++x)
            ring += closeColor(box.pixelColor(x, y), accent, 24) ? 1 : 0;
        ringRows += ring > box.width() / 3 ? 1 : 0;
    }
    EXPECT_GT(ringRows, 0);

    // Tab goes on inside it, down to the pickers, each named by its row.
    EXPECT_EQ(pressTab(), panel->slider(QStringLiteral("CPU Warning")));
    QStringList pickers;
    for (QComboBox* picker : { panel->warmup(), panel->recovery() }) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(picker);
        pickers.append(read->text(QAccessible::Name) + QStringLiteral(": ") + read->text(QAccessible::Value));
    }
    EXPECT_EQ(pickers.join(QLatin1Char('|')), QStringLiteral("Warm-up: 20 seconds|Recovery: 20 seconds"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settleEvents();
    EXPECT_TRUE(!toolbar->alertsPopup() || !toolbar->alertsPopup()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), toolbar->alertsButton()) << stopName(QApplication::focusWidget()).toStdString();
}
