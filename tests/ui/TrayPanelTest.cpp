// The tray's panel and menu: the server lines, the health dot, the stop-sound
// button, snoozing, Pause and Resume, the height cap, the menu's commands.

#include "FixtureModel.h"
#include "FocusProbe.h"
#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "WrappedLines.h"
#include "ssh/Keychain.h"
#include "ui/shell/MenuBarPanel.h"
#include "ui/shell/ServerMenus.h"
#include "ui/shell/ServerStatus.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/TrayController.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// The members' order matters: the root is built from the model and the scheme, so it must come
// after them and is destroyed before them. It exists by the time SetUp runs, so the switch to the
// light look has a root to act on.
class TrayPanelTest : public ::testing::Test {
protected:
    void SetUp() override { showInLook(fixture.model(), Look::light); }

    // Settles the events after showing, because visibility, layout and heights are read straight
    // afterwards.
    void show(MenuBarPanel& panel)
    {
        panel.show();
        settleEvents();
    }
    // Reads one pixel inside the dot's pixmap, away from its corner, where the round shape leaves
    // the background bare.
    QColor healthDotColour(MenuBarPanel& panel)
    {
        return panel.healthDot()->pixmap().toImage().pixelColor(4, 4);
    }
    // Separators are listed as "-" rather than left out, so a position in this list is also the
    // action's position in the menu. IconAndMenuCommands uses it to find the actions to trigger.
    static QStringList titlesOf(const QMenu* menu)
    {
        QStringList list;
        for (QAction* action : menu->actions())
            list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    }

    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
};

} // namespace

TEST_F(TrayPanelTest, EmptyFleet)
{
    MenuBarPanel panel(fixture.model());
    show(panel);
    EXPECT_TRUE(panel.emptyLabel()->isVisible());
    EXPECT_EQ(panel.emptyLabel()->text(), QStringLiteral("No servers configured"));
    EXPECT_FALSE(panel.serverList()->isVisible());
    // Nothing has started monitoring, so the button offers to resume it.
    EXPECT_EQ(panel.pauseButton()->text(), QStringLiteral("Resume"));
    EXPECT_EQ(panel.width(), 280);
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        saveScreenshot(&panel, QStringLiteral("tray-panel"), QStringLiteral("empty"), look);
    }
}

TEST_F(TrayPanelTest, LinesOfTheStandardFleet)
{
    const StandardFleet fleet = fixture.populate();
    AppViewModel& model = fixture.model();
    // The network goes away before the panel is built, so the panel must read that state at
    // construction. Its return further down happens while the panel is open and tests the update.
    AppViewModelTestAccess::setNetworkAvailable(model, false);
    settleEvents();
    MenuBarPanel panel(model);
    show(panel);
    EXPECT_TRUE(panel.offlineBanner()->isVisible());
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("offlineText"))->text(), QStringLiteral("Offline — polling paused"));
    EXPECT_TRUE(panel.stopSoundButton()->isVisible());
    EXPECT_FALSE(panel.isHealthy());
    EXPECT_TRUE(closeColor(healthDotColour(panel), TarnelThemeRoot::current().color(ThemeColor::orange), 2));
    EXPECT_EQ(panel.serverList()->model()->rowCount(), 12);
    for (const Look look : allLooks()) {
        showInLook(model, look);
        saveScreenshot(&panel, QStringLiteral("tray-panel"), QStringLiteral("fleet-offline"), look);
    }
    // Back to light after the screenshots, so the rest of the test runs in the look SetUp chose.
    showInLook(model, Look::light);

    // The stop-sound button stops the sound and goes away.
    panel.stopSoundButton()->click();
    settleEvents();
    EXPECT_FALSE(model.isAlertSounding());
    EXPECT_FALSE(panel.stopSoundButton()->isVisible());
    AppViewModelTestAccess::setNetworkAvailable(model, true);
    settleEvents();
    EXPECT_FALSE(panel.offlineBanner()->isVisible());
}

TEST_F(TrayPanelTest, RowTextsAndDots)
{
    AppViewModel& model = fixture.model();
    Server a = fixture.addServer(fixture.makeServer(QStringLiteral("a")));
    Server b = fixture.addServer(fixture.makeServer(QStringLiteral("b")));
    Server c = fixture.addServer(fixture.makeServer(QStringLiteral("c")));
    // c is never polled, which gives the gray dot of a server without data.
    Server d = fixture.addServer(fixture.makeServer(QStringLiteral("d")));
    fixture.poll(a, CannedFleet::output(42.7, 99.9));
    fixture.poll(b, CannedFleet::output(0.4, 10, 99)); // disk over its warning: only the header dot
    // Sends nan for both CPU and memory through the ordinary poll, so the panel is built and
    // painted with such a reading present.
    fixture.poll(d, QStringLiteral("===CPU===\nnan\n4\n===MEM===\n8000 4000 4000 nan\n===END===\n"));
    MenuBarPanel panel(model);
    show(panel);
    const QImage image = panel.serverList()->viewport()->grab().toImage();
    // Row colours by pixel: a is red (memory at critical), b green, c gray.
    const auto dotAt = [&](int row) {
        // Takes the row's place from the view, then a point 3 pixels in from the left and halfway
        // down, which falls on the dot. The tolerance of 20 below allows for smoothed edges.
        const QRect rect = panel.serverList()->visualRect(panel.serverList()->model()->index(row, 0));
        return image.pixelColor(rect.left() + 3, rect.center().y());
    };
    const TarnelTheme& theme = TarnelThemeRoot::current();
    EXPECT_TRUE(closeColor(dotAt(0), theme.color(ThemeColor::red), 20)) << describe(dotAt(0));
    // b's disk is at 99, yet its row stays green: the row's dot does not count the disk, while the
    // header's health does.
    EXPECT_TRUE(closeColor(dotAt(1), theme.color(ThemeColor::green), 20)) << describe(dotAt(1));
    EXPECT_TRUE(closeColor(dotAt(2), theme.color(ThemeColor::gray), 20)) << describe(dotAt(2));
    EXPECT_FALSE(panel.isHealthy()); // a's CPU and memory, and b's disk
    // Percentages are cut, not rounded: 42.7 reads 42%, 99.9 reads 99% and 0.4 reads 0%. Rounding
    // would show 43% and 100%.
    EXPECT_EQ(percentLabel(QStringLiteral("C:"), model.latestStats().value(a.id).cpu.usagePercent), QStringLiteral("C:42%"));
    EXPECT_EQ(percentLabel(QStringLiteral("M:"), model.latestStats().value(a.id).memory.usagePercent), QStringLiteral("M:99%"));
    EXPECT_EQ(percentLabel(QStringLiteral("C:"), model.latestStats().value(b.id).cpu.usagePercent), QStringLiteral("C:0%"));
    saveScreenshots(model, &panel, QStringLiteral("tray-panel"), QStringLiteral("row-texts"));
}

TEST_F(TrayPanelTest, AChangedHostKeyIsNamedUnderItsServer)
{
    AppViewModel& model = fixture.model();
    Server a = fixture.addServer(fixture.makeServer(QStringLiteral("a")));
    Server b = fixture.addServer(fixture.makeServer(QStringLiteral("reinstalled")));
    Server c = fixture.addServer(fixture.makeServer(QStringLiteral("c")));
    fixture.poll(a, CannedFleet::output(10, 20));
    // b answers once before its key is refused, so it has readings to keep. The accessible text
    // further down still gives them after "connection error".
    fixture.poll(b, CannedFleet::output(10, 20));
    fixture.pollRefusingHostKey(b);
    fixture.poll(c, std::nullopt); // unreachable: the triangle alone
    const QString note = QStringLiteral("Host key changed — open Edit Server to check it");
    EXPECT_EQ(serverActionNote(model, a.id), std::nullopt);
    EXPECT_EQ(serverActionNote(model, b.id), note);
    EXPECT_EQ(serverActionNote(model, c.id), std::nullopt);
    // A keyring left locked is the user's to mend too.
    Server d = fixture.addServer(fixture.makeServer(QStringLiteral("d")));
    // The failure text comes from the exception itself, so the note is tested against the wording
    // the keychain really uses.
    fixture.pollFailing(d, QString::fromUtf8(Keychain::KeychainLocked().what()));
    EXPECT_EQ(serverActionNote(model, d.id), QStringLiteral("Keyring locked — unlock it or test the server in Edit Server"));
    // d and e served for their notes alone. Dropping them leaves three rows, on which the height
    // sum and the row numbers below depend.
    AppViewModelTestAccess::dropServer(model, d.id);
    // A revoked key is named as such: there is no new key to check.
    Server e = fixture.addServer(fixture.makeServer(QStringLiteral("e")));
    fixture.pollRefusingHostKey(e, true);
    EXPECT_EQ(serverActionNote(model, e.id), QStringLiteral("Host key revoked — open Edit Server to see why"));
    AppViewModelTestAccess::dropServer(model, e.id);

    MenuBarPanel panel(model);
    show(panel);
    QListView* list = panel.serverList();
    const auto rowRect = [&](int row) { return list->visualRect(list->model()->index(row, 0)); };
    EXPECT_EQ(rowRect(0).height(), MenuBarRowDelegate::rowHeight());
    EXPECT_EQ(rowRect(1).height(), MenuBarRowDelegate::rowHeight(note));
    EXPECT_GT(MenuBarRowDelegate::rowHeight(note), MenuBarRowDelegate::rowHeight());
    // Two plain rows and one with a note: the list grows to fit the taller row and does not reckon
    // with one height for all.
    EXPECT_EQ(list->height(), 2 * MenuBarRowDelegate::rowHeight() + MenuBarRowDelegate::rowHeight(note));
    // Whole, wrapped within the row.
    const QRect noteRect = MenuBarRowDelegate::noteRect(rowRect(1), note);
    EXPECT_LE(noteRect.right(), rowRect(1).right());
    EXPECT_LE(noteRect.bottom(), rowRect(1).bottom());
    // In lines of about equal length: no word alone on the last.
    for (const QString& text : { note, Keychain::KeychainLocked::text() }) {
        // Wraps with the caption font at the width the delegate gives that very text, so a change
        // to either shows up here as a lone last word.
        const QStringList lines = wrappedLines(text, textFont(TextStyle::caption2), MenuBarRowDelegate::noteRect(rowRect(1), text).width());
        EXPECT_TRUE(noWordAlone(lines)) << lines.join(QLatin1Char('|')).toStdString();
    }
    // The note is spoken as well, at the end of the line, after the state and the readings.
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
        QStringLiteral("reinstalled, connection error, CPU 10%, memory 20%, ") + note);
    // The snooze symbol stays on the name's line.
    EXPECT_LT(MenuBarRowDelegate::snoozeButtonRect(rowRect(1)).bottom(), rowRect(1).top() + MenuBarRowDelegate::rowHeight());

    for (const Look look : allLooks()) {
        showInLook(model, look);
        const QImage image = saveScreenshot(&panel, QStringLiteral("tray-panel"), QStringLiteral("host-key-changed"), look);
        // The note's line holds orange text; the same place on the other rows holds none.
        const QColor orange = TarnelThemeRoot::current().text(ThemeColor::orange);
        // Counts the points close to orange in a part of the list. The area is given in the
        // viewport's coordinates, so it is first moved into the panel's, then each point is scaled
        // to the screenshot's physical pixels: at a ratio of 2, point (10, 5) is read at pixel
        // (20, 10).
        const auto orangeIn = [&](const QRect& area) {
            const QRect inPanel(list->viewport()->mapTo(&panel, area.topLeft()), area.size());
            int count = 0;
            for (int y = inPanel.top(); y <= inPanel.bottom(); ++y)
                for (int x = inPanel.left(); x <= inPanel.right(); ++x)
                    count += closeColor(image.pixelColor(QPoint(x, y) * image.devicePixelRatio()), orange, 40) ? 1 : 0;
            return count;
        };
        EXPECT_GT(orangeIn(noteRect), 20) << lookName(look).toStdString();
        // Leaves out 14 pixels on the left, where the row has its dot, and 40 on the right, so the
        // count covers the text between them.
        EXPECT_EQ(orangeIn(rowRect(0).adjusted(14, 0, -40, 0)), 0) << lookName(look).toStdString();
    }
}

// To a screen reader the panel is a named window and its lines a named list
// whose lines say what they show; Tab reaches the list, the arrows walk it,
// and Return opens the snooze menu of the line with the focus ring.
TEST_F(TrayPanelTest, LinesFromTheKeyboardAndAScreenReader)
{
    AppViewModel& model = fixture.model();
    Server a = fixture.addServer(fixture.makeServer(QStringLiteral("a")));
    Server b = fixture.addServer(fixture.makeServer(QStringLiteral("b")));
    fixture.addServer(fixture.makeServer(QStringLiteral("c")));
    fixture.poll(a, CannedFleet::output(42.7, 99.9));
    fixture.poll(b, CannedFleet::output(0.4, 10));
    // The snooze gives b's line a "snoozed" to speak and its menu an "Unsnooze", by which the menu
    // opened later is recognised.
    model.snooze(b.id, SnoozeDuration::hours1);
    MenuBarPanel panel(model);
    // The panel has to be the active window, not merely visible, or the focus and the Tab order
    // could not be checked.
    ASSERT_TRUE(showActive(&panel));
    settleEvents();

    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&panel);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Tarnel status"));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel.serverList());
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Servers"));
    QStringList lines;
    for (int i = 0; i < list->childCount(); ++i)
        lines.append(list->child(i)->text(QAccessible::Name));
    // One string covers three cases: c, which was never polled, says "no data yet" in place of a
    // state and readings.
    EXPECT_EQ(lines.join(QLatin1Char('|')),
        QStringLiteral("a, critical, CPU 42%, memory 99%|b, healthy, snoozed, CPU 0%, memory 10%|c, no data yet"));

    // It opens on its first control, the lines; Tab goes on to the footer.
    EXPECT_EQ(stopNames(tabStops(&panel)), (QStringList { "serverLines", "pause", "open", "quit" }));
    EXPECT_EQ(QApplication::focusWidget(), panel.serverList()) << stopName(QApplication::focusWidget()).toStdString();
    EXPECT_EQ(panel.serverList()->currentIndex().row(), 0);
    QTest::keyClick(panel.serverList(), Qt::Key_Down);
    EXPECT_EQ(panel.serverList()->currentIndex().row(), 1);
    settleEvents();
    for (const Look look : allLooks()) {
        showInLook(model, look);
        saveScreenshot(&panel, QStringLiteral("tray-panel"), QStringLiteral("keyboard-line"), look);
    }
    showInLook(model, Look::light);
    // The ring around the line in the accent colour.
    const QImage image = panel.serverList()->viewport()->grab().toImage();
    const QRect line = panel.serverList()->visualRect(panel.serverList()->currentIndex());
    const QColor accent = TarnelThemeRoot::current().text(ThemeColor::accent);
    int ring = 0;
    // Walks along the line one pixel below its top edge and counts the points near the accent
    // colour. A ring must cover more than half of the width; a stray accent pixel is not enough.
    for (int x = line.left(); x <= line.right(); ++x)
        ring += closeColor(image.pixelColor(x, line.top() + 1), accent, 40) ? 1 : 0;
    EXPECT_GT(ring, line.width() / 2) << describe(image.pixelColor(line.center().x(), line.top() + 1));

    // The key is delivered synchronously, so the menu has to open without blocking. One that ran
    // its own event loop would keep this call from returning.
    QTest::keyClick(panel.serverList(), Qt::Key_Return);
    settleEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    // Position 2 follows the "Snoozed for" heading and its separator. A line that is not snoozed
    // has a duration there, so this also proves that the menu belongs to the second line. value()
    // gives an empty string if the menu is shorter, so the test fails instead of crashing.
    EXPECT_EQ(titlesOf(menu).value(2), QStringLiteral("Unsnooze")) << "b's menu";
    // An open popup takes the keyboard, so it is closed before Tab is pressed. Tab then reaching
    // the pause button shows that the focus was back on the lines.
    menu->close();
    settleEvents();
    EXPECT_EQ(pressTab(), panel.pauseButton());
}

TEST_F(TrayPanelTest, SnoozeMenuAndPauseResume)
{
    const StandardFleet fleet = fixture.populate();
    AppViewModel& model = fixture.model();
    MenuBarPanel panel(model);
    show(panel);
    // Rows follow the order of the model's servers, so the server's index there serves as its row.
    // It is looked up by id.
    const int snoozedRow = int(model.servers().indexOf(*std::find_if(model.servers().begin(), model.servers().end(),
        [&](const Server& s) { return s.id == fleet.snoozed.id; })));
    // Built without a parent, so the test owns the menu and the unique_ptr deletes it.
    std::unique_ptr<QMenu> snoozed(panel.buildSnoozeMenu(snoozedRow, nullptr));
    EXPECT_EQ(titlesOf(snoozed.get()).mid(0, 4), QStringList({ "Snoozed for 1h 55m", "-", "Unsnooze", "-" }));
    std::unique_ptr<QMenu> plain(panel.buildSnoozeMenu(0, nullptr));
    // Without a snooze there is no heading and no "Unsnooze", just the eight durations. Position 2
    // is therefore 30 minutes here but "Unsnooze" in the other menu.
    EXPECT_EQ(titlesOf(plain.get()).size(), 8);
    plain->actions()[2]->trigger(); // 30 minutes
    EXPECT_EQ(model.snoozeRemainingText(model.servers()[0].id), QStringLiteral("30m"));
    snoozed->actions()[2]->trigger();
    EXPECT_FALSE(model.isSnoozedNow(fleet.snoozed.id));

    // A snooze with 30 s left reads "< 1m"; once it has run out, only the durations.
    model.snooze(fleet.healthy.id, SnoozeDuration::minutes5);
    // 5 minutes are 300 s, so 270 s on there are 30 left. Another 31 s make 301, just past the
    // end. The fixture's clock is moved by hand, so nothing waits.
    fixture.clock().advance(270);
    std::unique_ptr<QMenu> ending(panel.buildSnoozeMenu(0, nullptr));
    EXPECT_EQ(ending->actions()[0]->text(), QStringLiteral("Snoozed for < 1m"));
    fixture.clock().advance(31);
    // An expired snooze must look the same as none at all, with no one having lifted it.
    std::unique_ptr<QMenu> ended(panel.buildSnoozeMenu(0, nullptr));
    EXPECT_EQ(titlesOf(ended.get()).size(), 8);

    EXPECT_EQ(panel.pauseButton()->text(), QStringLiteral("Resume"));
    // The click goes through to the model, and the button's text then follows the model's state.
    panel.pauseButton()->click();
    settleEvents();
    EXPECT_TRUE(model.isMonitoring());
    EXPECT_EQ(panel.pauseButton()->text(), QStringLiteral("Pause"));
    panel.pauseButton()->click();
    settleEvents();
    EXPECT_FALSE(model.isMonitoring());
}

TEST_F(TrayPanelTest, FiveHundredServersScrollAndTheFooterStays)
{
    fixture.generate(500);
    MenuBarPanel panel(fixture.model());
    const QRect screen(0, 0, 1280, 800);
    // The cap is set before the panel is shown, so its first layout already respects the screen.
    panel.fitToScreen(screen);
    show(panel);
    EXPECT_LE(panel.height(), screen.height());
    EXPECT_TRUE(panel.quitButton()->isVisible());
    // The lower edge of the Quit button in the panel's coordinates. isVisible() alone would still
    // hold for a button pushed below the panel's edge.
    const QPoint footer = panel.quitButton()->mapTo(&panel, QPoint(0, panel.quitButton()->height()));
    EXPECT_LE(footer.y(), panel.height());
    // A scroll range above zero shows that the rows which do not fit are reached inside the list,
    // not by a taller panel.
    EXPECT_GT(panel.serverList()->verticalScrollBar()->maximum(), 0);
    saveScreenshots(fixture.model(), &panel, QStringLiteral("tray-panel"), QStringLiteral("500-servers"));
}

TEST_F(TrayPanelTest, IconAndMenuCommands)
{
    const StandardFleet fleet = fixture.populate();
    AppViewModel& model = fixture.model();
    TrayController tray(model);
    // The icon shows whether monitoring runs: the empty gauge before it starts, the full one with
    // this fleet once it does.
    EXPECT_EQ(tray.iconName(), QStringLiteral("gauge.with.dots.needle.0percent"));
    model.startMonitoring();
    settleEvents();
    EXPECT_EQ(tray.iconName(), QStringLiteral("gauge.with.dots.needle.100percent"));
    EXPECT_NE(trayIconTint(QStringLiteral("gauge.with.dots.needle.100percent")),
        trayIconTint(QStringLiteral("gauge.with.dots.needle.33percent")));

    // Rebuilt after monitoring has started, so the menu offers "Pause"; the alert that is sounding
    // puts "Stop Alert Sound" on top.
    tray.rebuildMenu();
    const QStringList titles = titlesOf(tray.contextMenu());
    EXPECT_EQ(titles.first(), QStringLiteral("Stop Alert Sound"));
    EXPECT_EQ(titles.mid(titles.size() - 5), QStringList({ "-", "Pause", "Settings…", "Open Tarnel", "Quit" }));
    EXPECT_TRUE(titles.contains(QStringLiteral("web-1")));
    QMenu* batch = nullptr;
    // The server's entry is found by its text and its submenu taken from it, since its position
    // depends on the fleet.
    for (QAction* action : tray.contextMenu()->actions())
        if (action->text() == QLatin1String("batch-1"))
            batch = action->menu();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->actions()[0]->text(), QStringLiteral("Snoozed for 1h 55m"));

    QSignalSpy open(&tray, &TrayController::openRequested);
    QSignalSpy settings(&tray, &TrayController::settingsRequested);
    QSignalSpy quit(&tray, &TrayController::quitRequested);
    // Opening, settings and quitting are just announced as signals for others to act on. Pause and
    // the stop-sound command further down change the model directly.
    tray.contextMenu()->actions()[titles.indexOf(QStringLiteral("Open Tarnel"))]->trigger();
    tray.contextMenu()->actions()[titles.indexOf(QStringLiteral("Settings…"))]->trigger();
    tray.contextMenu()->actions()[titles.indexOf(QStringLiteral("Quit"))]->trigger();
    EXPECT_EQ(open.count(), 1);
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(quit.count(), 1);
    // titles was taken once, so the positions hold only as long as the menu is not rebuilt with
    // other entries in between.
    tray.contextMenu()->actions()[titles.indexOf(QStringLiteral("Pause"))]->trigger();
    EXPECT_FALSE(model.isMonitoring());
    tray.contextMenu()->actions().first()->trigger();
    EXPECT_FALSE(model.isAlertSounding());
}

TEST_F(TrayPanelTest, LongNamesElideInThePanelAndTheMenu)
{
    AppViewModel& model = fixture.model();
    // Four characters and 116 more make a name of 120, far wider than an entry may be. The & is
    // there because Qt menus read it as the mark of a shortcut letter.
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("A&B ") + QString(116, QLatin1Char('n'))));
    fixture.poll(server, CannedFleet::output(10, 20));
    TrayController tray(model);
    tray.rebuildMenu();
    QAction* item = tray.contextMenu()->actions().first();
    ASSERT_TRUE(item->menu()) << "the server's snooze submenu";
    EXPECT_TRUE(item->text().startsWith(QStringLiteral("A&&B "))) << "the & shows as written";
    // The measured text still has the doubled &, of which the menu draws one, so a little room is
    // left above the limit.
    EXPECT_LE(QFontMetrics(tray.contextMenu()->font()).horizontalAdvance(item->text()), itemNameWidth + 20);
    // The tooltip carries the name unshortened and with its single &, so the full name can still
    // be read.
    EXPECT_EQ(item->toolTip(), server.name);
    EXPECT_LT(tray.contextMenu()->sizeHint().width(), 500) << "the menu keeps a sane width";

    MenuBarPanel panel(model);
    show(panel);
    EXPECT_EQ(panel.width(), MenuBarPanel::panelWidth);
    saveScreenshots(model, &panel, QStringLiteral("tray-panel"), QStringLiteral("long-name"));
}

TEST(TrayPlacement, PanelStaysOnTheScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(280, 400);
    // The panel is centred under the icon: the rectangle's centre is at x 611, less half of 280
    // gives 471. Its top is at 24, the icon's lower edge.
    EXPECT_EQ(panelPosition(QRect(600, 0, 24, 24), size, screen), QPoint(471, 24));      // top bar: below
    // Centred, it would start at 1269 - 140 = 1129 and run off the right edge, so it is held at
    // 1280 - 280 = 1000. Below the icon there is no room, so it goes above: 776 - 400 = 376.
    EXPECT_EQ(panelPosition(QRect(1260, 776, 20, 24), size, screen), QPoint(1000, 376)); // bottom right: above
    // Centring gives 1 - 140 = -139, which is held at the left edge, 0.
    EXPECT_EQ(panelPosition(QRect(0, 0, 4, 4), size, screen), QPoint(0, 4));
    // At 900 pixels the panel is taller than the screen and fits neither above nor below. It is
    // then held at the top, so its upper part stays in view.
    EXPECT_EQ(panelPosition(QRect(640, 400, 1, 1), QSize(280, 900), screen).y(), 0);
}
