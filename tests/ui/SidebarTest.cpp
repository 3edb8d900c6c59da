// The sidebar: its rows, groups and drops, the server rows' dots, pulse and
// tooltips, the menus, and what it looks like in each look.

#include "FixtureModel.h"
#include "FocusProbe.h"
#include "ModelTestAccess.h"
#include "ScreenshotChecks.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "ui/shell/AnimationClock.h"
#include "ui/shell/GroupNameDialog.h"
#include "ui/shell/ServerMenus.h"
#include "ui/shell/SidebarColumn.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>

#include <vector>

namespace {

// Shows a sidebar column over a populated fixture model and checks it from outside, through row
// titles, rendered pixels, delegate layouts, menus and synthetic drag, mouse and key events. SetUp
// gives each test the standard fleet, the light look and a fixed column size. Tests act on the
// view or the model, call settleEvents where the view has to catch up, and then read rows,
// selection and pixels. Rows shift when servers or groups move, so row numbers are looked up by
// server id or title and hold only until the next change.
class SidebarTest : public ::testing::Test {
protected:
    // The column member is already built when the fleet is added, so it has to pick the servers up
    // as a change. Settling at the end lets rows and layout finish before a test reads a row
    // rectangle.
    void SetUp() override
    {
        fleet = fixture.populate();
        showInLook(fixture.model(), Look::light);
        column.resize(260, 700);
        column.show();
        settleEvents();
    }

    SidebarView& view() { return *column.sidebar(); }
    int rowOfServer(const QUuid& id) { return view().rows().rowOf(SidebarSelection::ofServer(id)); }
    // Adds one entry for each row, in order, so an index found in this list is also the row
    // number. Tests rely on that when they pass indexOf results to rowRect or buildContextMenu.
    // The drop zone gets a fixed label so that it can be found the same way.
    QStringList titles()
    {
        QStringList list;
        for (const SidebarRow& row : view().rows().rows())
            list.append(row.kind == SidebarRow::Kind::groupDropZone ? QStringLiteral("(drop zone)") : row.title);
        return list;
    }
    // Takes the dot's place from the delegate's own layout and its colour from the rendered
    // viewport, so the result includes whatever the pulse does to the dot at that moment.
    QColor dotPixel(const QUuid& serverId)
    {
        const QRect rect = view().rowRect(rowOfServer(serverId));
        const QPoint centre = view().rowDelegate().serverRowLayout(rect, serverId).dot.center().toPoint();
        return renderedPixel(view().viewport(), centre);
    }
    // Plays a whole drag onto the middle of a row: enter, move, drop. The result is the accepted
    // state of the drop event alone, and events are settled first, so the caller can read the new
    // order at once.
    bool drop(const QString& payload, int row)
    {

        QMimeData data;
        data.setText(payload);
        const QPointF at = view().rowRect(row).center();
        // Qt delivers moves and the drop only to the widget the drag entered.
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view().viewport(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view().viewport(), &move);
        QDropEvent dropEvent(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view().viewport(), &dropEvent);
        settleEvents();
        return dropEvent.isAccepted();
    }

    FixtureModel fixture;
    // The theme root is declared before the column, so it exists while the column is built and
    // until after the column is destroyed.
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    StandardFleet fleet;
    SidebarColumn column { fixture.model() };
};

} // namespace

TEST_F(SidebarTest, ListsTabsGroupsAndServers)
{
    // A group's header is followed by its servers, and an empty group by a drop zone; servers
    // outside the groups come after the "Servers" header. The fixed indexes used below follow from
    // this list: 1 is Alerts and 2 is Production.
    EXPECT_EQ(titles(),
        QStringList({ "Dashboard", "Alerts", "Production", "web-1", "web-2", "db-1", "Staging", "cache-1", "new-box",
            "Empty", "(drop zone)", "Servers", "old-vm", "batch-1", "queue-1", "api-1", "edge-1", "orphan-1",
            "vpn-gw" }));
    // Only the displayed text is in capitals. The row's title keeps the name as written, which is
    // why titles() finds "Production" and not "PRODUCTION".
    EXPECT_EQ(view().rows().data(view().rows().index(2)).toString(), QStringLiteral("PRODUCTION"));
    EXPECT_EQ(view().selectedRow(), SidebarSelection::ofTab(NavigationTab::dashboard));
    // The unread badge and what a screen reader hears.
    EXPECT_EQ(unreadBadgeText(fixture.model().unreadAlertCount()), QStringLiteral("5"));
    EXPECT_EQ(view().rows().data(view().rows().index(1), Qt::AccessibleTextRole).toString(), QStringLiteral("Alerts, 5 unread"));
    EXPECT_EQ(view().rows().data(view().rows().index(rowOfServer(fleet.snoozed.id)), Qt::AccessibleTextRole).toString(),
        QStringLiteral("batch-1, warning, snoozed"));
    // A count of zero gives an empty text, not "0".
    EXPECT_EQ(unreadBadgeText(0), QString());

    // The badge's count on its red fill reads at 4.5:1.
    const QRect alertsRow = view().rowRect(1);
    // The rectangle is drawn in by 3 pixels at the sides and 2 at top and bottom, to keep the
    // badge's edge and the row behind it out of the contrast measurement.
    const QRect badge = SidebarDelegate::unreadBadgeRect(alertsRow, QStringLiteral("5")).toRect().adjusted(3, 2, -3, -2);
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        saveScreenshot(&column, QStringLiteral("sidebar"), QStringLiteral("fleet"), look);
        EXPECT_GE(measuredContrast(view().viewport()->grab().toImage(), badge), 4.5) << lookName(look).toStdString();
    }
}

TEST_F(SidebarTest, GroupsSortStablyAndAServerOfNoGroupIsListedUnderServers)
{
    // b and c share sort order 1 and b is listed first, so a stable sort must give a, b, c. The
    // group with order 0 stands in the middle of the input, so returning the input unsorted fails
    // too.
    const QList<ServerGroup> groups = { { QUuid::createUuid(), QStringLiteral("b"), 1 },
        { QUuid::createUuid(), QStringLiteral("a"), 0 }, { QUuid::createUuid(), QStringLiteral("c"), 1 } };
    QStringList order;
    for (const ServerGroup& group : sortGroupsBySortOrder(groups))
        order.append(group.name);
    EXPECT_EQ(order, QStringList({ "a", "b", "c" }));
    const QList<Server> loose = ungroupedServers(fixture.model().servers(), fixture.model().serverGroups());
    EXPECT_TRUE(std::any_of(loose.begin(), loose.end(), [&](const Server& s) { return s.id == fleet.orphan.id; }));
}

TEST_F(SidebarTest, DotColoursPulseAndReduceMotion)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    AnimationClock::shared().freezeAt(1.2); // the pulse at full opacity
    // repaint draws at once, where update would only queue a paint for later.
    view().viewport()->repaint();
    struct Case {
        const char* what;
        QUuid id;
        ThemeColor color;
    };
    // Having an alert or an error does not settle the colour alone: a failed server with an older
    // sample is orange, one never polled is gray, and a recovering one is already green.
    const Case cases[] = {
        { "healthy", fleet.healthy.id, ThemeColor::green },
        { "warning", fleet.warningAlertsOff.id, ThemeColor::orange },
        { "alerting: steady red", fleet.critical.id, ThemeColor::red },
        { "error with an older sample", fleet.errorWithOlderSample.id, ThemeColor::orange },
        { "never polled", fleet.neverPolled.id, ThemeColor::gray },
        { "warming", fleet.warming.id, ThemeColor::orange },
        { "recovering", fleet.recovering.id, ThemeColor::green },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(closeColor(dotPixel(c.id), theme.color(c.color), 12))
            << c.what << " " << describe(dotPixel(c.id)) << " " << describe(theme.color(c.color));

    EXPECT_TRUE(view().isAnimating());
    AnimationClock::shared().freezeAt(0); // the low point of the pulse
    view().viewport()->repaint();
    // With the clock at the low point the warming dot must differ clearly from plain orange, which
    // proves that the pulse reaches the painted pixels.
    const QColor dim = dotPixel(fleet.warming.id);
    EXPECT_FALSE(closeColor(dim, theme.color(ThemeColor::orange), 12)) << describe(dim);

    // The clock is still frozen at the low point, so a full orange dot below can only mean that
    // the pulse is no longer applied, not that it was caught at a bright moment.
    root.setReduceMotion(true);
    EXPECT_FALSE(view().isAnimating());
    view().viewport()->repaint();
    EXPECT_TRUE(closeColor(dotPixel(fleet.warming.id), theme.color(ThemeColor::orange), 12));
    root.setReduceMotion(false);
    EXPECT_TRUE(view().isAnimating());
    // The clock is shared, so a time left frozen would carry over into later tests in the same
    // process.
    AnimationClock::shared().freezeAt(std::nullopt);

    // The warming server is still in the list, so it is the hiding alone that has to stop the
    // animation.
    column.hide();
    EXPECT_FALSE(view().isAnimating());
}

TEST_F(SidebarTest, TooltipsOfTheDotAndDaemonIndicator)
{
    SidebarDelegate& delegate = view().rowDelegate();
    // Asks the delegate for the tool tip at the centre of the dot or of the daemon indicator. Row
    // and layout are worked out again on each call, because the test changes the daemon's state
    // between calls.
    const auto tooltip = [&](const Server& server, bool onDot) {
        const int row = rowOfServer(server.id);
        const QRect rect = view().rowRect(row);
        const ServerRowLayout layout = delegate.serverRowLayout(rect, server.id);
        const QPoint at = (onDot ? layout.dot : layout.daemonIndicator).center().toPoint();
        return delegate.tooltipAt(rect, view().rows().rowAt(row), at);
    };
    EXPECT_EQ(tooltip(fleet.warming, true), QStringLiteral("CPU: warming"));
    EXPECT_EQ(tooltip(fleet.errorWithOlderSample, true), QStringLiteral("Connection error"));
    // A healthy dot has nothing to explain and gives no tool tip.
    EXPECT_EQ(tooltip(fleet.healthy, true), QString());
    EXPECT_EQ(tooltip(fleet.outdatedDaemon, false), QStringLiteral("Daemon update available"));
    // The server's daemon is still outdated, so the check below shows that an update in progress
    // takes precedence over one that is available.
    AppViewModelTestAccess::setDaemonUpgradeInProgress(fixture.model(), fleet.outdatedDaemon.id, true);
    settleEvents();
    EXPECT_EQ(tooltip(fleet.outdatedDaemon, false), QStringLiteral("Updating daemon…"));
    saveScreenshots(fixture.model(), &column, QStringLiteral("sidebar"), QStringLiteral("daemon-updating"));
}

TEST_F(SidebarTest, LongNamesShowWholeOnHoverAndElideInMenus)
{
    // "R&D " and 116 letters make a name of 120 characters. Sort order 9 puts the group after the
    // others, and the menu check below relies on that when it takes the last item.
    const ServerGroup group = fixture.addGroup(QStringLiteral("R&D ") + QString(116, QLatin1Char('g')), 9);
    const Server server = fixture.addServer(fixture.makeServer(QString(120, QLatin1Char('n')), group.id));
    settleEvents();
    SidebarDelegate& delegate = view().rowDelegate();
    const int row = rowOfServer(server.id);
    const QRect rect = view().rowRect(row);
    const QPoint onName = delegate.serverRowLayout(rect, server.id).name.center().toPoint();
    EXPECT_EQ(delegate.tooltipAt(rect, view().rows().rowAt(row), onName), server.name);
    const int healthy = rowOfServer(fleet.healthy.id);
    const QRect healthyRect = view().rowRect(healthy);
    EXPECT_EQ(delegate.tooltipAt(healthyRect, view().rows().rowAt(healthy),
                  delegate.serverRowLayout(healthyRect, fleet.healthy.id).name.center().toPoint()),
        QString()) << "a name shown whole needs no tool tip";
    const int header = int(titles().indexOf(group.name));
    // A title that is not found gives -1, which is no row to take a rectangle from, so the test
    // stops here.
    ASSERT_GE(header, 0);
    const QRect headerRect = view().rowRect(header);
    EXPECT_EQ(delegate.tooltipAt(headerRect, view().rows().rowAt(header), headerRect.center()), group.name);

    // The drag card is no wider than the sidebar.
    EXPECT_LE(view().dragPreview(server).deviceIndependentSize().width(), view().width());

    // "Move to Group": the name as written ("&" no mnemonic), elided, whole in its tool tip.
    std::unique_ptr<QMenu> menu(view().buildContextMenu(rowOfServer(fleet.healthy.id), nullptr));
    // Index 1 is "Move to Group"; index 0 is the snooze menu.
    QMenu* move = menu->actions()[1]->menu();
    ASSERT_TRUE(move);
    QAction* item = move->actions().last();
    EXPECT_TRUE(item->text().startsWith(QStringLiteral("R&&D "))) << item->text().toStdString();
    // The measured text still holds both ampersands, though the menu draws them as one, so it
    // comes out a little wider than what is seen.
    EXPECT_LE(QFontMetrics(move->font()).horizontalAdvance(item->text()), itemNameWidth + 20);
    EXPECT_EQ(item->toolTip(), group.name);
    EXPECT_TRUE(move->toolTipsVisible());
    item->trigger();
    // This relies on web-1 being the first server in the model's list and staying there: a move
    // through the menu changes the group but not the place in the list, while a drop changes both.
    EXPECT_EQ(fixture.model().servers().first().groupId, group.id) << "the item still moves the server";
    saveScreenshots(fixture.model(), &column, QStringLiteral("sidebar"), QStringLiteral("long-names"));
}

TEST_F(SidebarTest, Drops)
{
    AppViewModel& model = fixture.model();
    const QString web2 = dragPayload(fleet.warningAlertsOff.id);
    // The payload is the bare UUID in capitals, without braces.
    EXPECT_EQ(web2, fleet.warningAlertsOff.id.toString(QUuid::WithoutBraces).toUpper());
    // The server is made but not added to the model, so its payload is a well-formed UUID that
    // belongs to no server.
    const Server removed = fixture.makeServer(QStringLiteral("gone"));
    struct Case {
        const char* what;
        QString payload;
        QUuid targetServer; // or
        QUuid targetGroup;
        bool taken;
    };
    const Case refused[] = {
        { "own row", web2, fleet.warningAlertsOff.id, {}, false },
        { "not a UUID", QStringLiteral("web-2"), fleet.healthy.id, {}, false },
        { "a server that is gone", dragPayload(removed.id), fleet.healthy.id, {}, false },
    };
    // The whole list is kept for comparison, so a refused drop that changed only the order would
    // be noticed as well.
    const QList<Server> before = model.servers();
    for (const Case& c : refused) {
        EXPECT_EQ(drop(c.payload, rowOfServer(c.targetServer)), c.taken) << c.what;
        EXPECT_EQ(model.servers(), before) << c.what;
        // A refused drop must also take the row's highlight away, or it would stay after the drag
        // is over.
        EXPECT_FALSE(view().paintState().dropTargetServerId) << c.what;
    }

    // Onto a row of another group: before it, into that group.
    EXPECT_TRUE(drop(web2, rowOfServer(fleet.errorWithOlderSample.id)));
    // Staging held cache-1 and new-box. Taking four titles from its header on checks both the
    // group web-2 joined and its place, directly before the row it was dropped on.
    const qsizetype staging = titles().indexOf(QStringLiteral("Staging"));
    EXPECT_EQ(titles().mid(staging, 4), QStringList({ "Staging", "web-2", "cache-1", "new-box" }));
    // Onto an ungrouped row: ungrouped.
    EXPECT_TRUE(drop(web2, rowOfServer(fleet.orphan.id)));
    // The two indexes being neighbours means that web-2 stands directly before orphan-1, the row
    // it was dropped on.
    EXPECT_EQ(titles().indexOf(QStringLiteral("web-2")) + 1, titles().indexOf(QStringLiteral("orphan-1")))
        << titles().join(QLatin1Char(',')).toStdString();
    EXPECT_GT(titles().indexOf(QStringLiteral("web-2")), titles().indexOf(QStringLiteral("Servers")));
    // Onto an empty group's zone: into the group, at the end of the list.
    const int zone = int(titles().indexOf(QStringLiteral("(drop zone)")));
    // The zone is looked up after the earlier drops because it has moved: with web-2 gone from the
    // groups above, it is row 9 and no longer row 10.
    EXPECT_TRUE(drop(web2, zone));
    EXPECT_EQ(model.servers().last().id, fleet.warningAlertsOff.id);
    EXPECT_EQ(model.servers().last().groupId, fleet.empty.id);
    // The zone stands in for the servers of an empty group, so it goes once the group has one.
    EXPECT_FALSE(titles().contains(QStringLiteral("(drop zone)")));
}

TEST_F(SidebarTest, DropIndicatorsWhileDragging)
{
    QMimeData data;
    data.setText(dragPayload(fleet.healthy.id));
    const QPoint onRow = view().rowRect(rowOfServer(fleet.neverPolled.id)).center();
    // The drag is sent step by step here instead of through drop(), because the indicators have to
    // be read while the drag is still under way.
    QDragEnterEvent enter(onRow, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view().viewport(), &enter);
    QDragMoveEvent move(onRow, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view().viewport(), &move);
    EXPECT_EQ(view().paintState().dropTargetServerId, fleet.neverPolled.id);
    const QRect target = view().rowRect(rowOfServer(fleet.neverPolled.id));
    // The accent line is looked for on the row's top edge, since a drop on a row puts the server
    // before it.
    EXPECT_TRUE(closeColor(renderedPixel(view().viewport(), QPoint(target.center().x(), target.top())),
        TarnelThemeRoot::current().accent, 6));
    saveScreenshots(fixture.model(), &column, QStringLiteral("sidebar"), QStringLiteral("drop-on-row"));

    const QPoint onZone = view().rowRect(int(titles().indexOf(QStringLiteral("(drop zone)")))).center();
    QDragMoveEvent toZone(onZone, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view().viewport(), &toZone);
    // Only one target may be marked at a time: moving onto the zone clears the server row and
    // marks the group.
    EXPECT_FALSE(view().paintState().dropTargetServerId);
    EXPECT_EQ(view().paintState().dropTargetGroupId, fleet.empty.id);
    QDragLeaveEvent leave;
    // A drag that leaves without a drop sends no drop event, so the leave event has to clear the
    // mark.
    QApplication::sendEvent(view().viewport(), &leave);
    EXPECT_FALSE(view().paintState().dropTargetGroupId);

    const QImage preview = view().dragPreview(fleet.healthy).toImage();
    EXPECT_GT(preview.width(), 40);
}

TEST_F(SidebarTest, ServerAndGroupMenus)
{
    // Writes a separator as "-", so the comparisons below check where separators stand as well as
    // the items.
    const auto titlesOf = [](const QMenu* menu) {
        QStringList list;
        for (QAction* action : menu->actions())
            list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    };
    // The caller deletes the returned menu, hence the unique_ptr. Submenus are reached through the
    // menu's actions and may be used only while it lives.
    std::unique_ptr<QMenu> quiet(view().buildContextMenu(rowOfServer(fleet.healthy.id), nullptr));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(titlesOf(quiet.get()), QStringList({ "Snooze Alerts", "Move to Group" }));
    EXPECT_EQ(titlesOf(quiet->actions()[0]->menu()),
        QStringList({ "5 minutes", "15 minutes", "30 minutes", "1 hour", "2 hours", "3 hours", "4 hours", "Until tomorrow" }));
    EXPECT_EQ(titlesOf(quiet->actions()[1]->menu()), QStringList({ "None (ungrouped)", "-", "Production", "Staging", "Empty" }));

    std::unique_ptr<QMenu> snoozed(view().buildContextMenu(rowOfServer(fleet.snoozed.id), nullptr));
    EXPECT_EQ(snoozed->actions()[0]->text(), QStringLiteral("Snoozed (1h 55m)"));
    // Only the head of the submenu is compared: the remaining time, then Unsnooze, then the first
    // of the durations.
    EXPECT_EQ(titlesOf(snoozed->actions()[0]->menu()).mid(0, 5),
        QStringList({ "Snoozed for 1h 55m", "-", "Unsnooze", "-", "5 minutes" }));

    std::unique_ptr<QMenu> alerting(view().buildContextMenu(rowOfServer(fleet.critical.id), nullptr));
    EXPECT_EQ(titlesOf(alerting.get()).last(), QStringLiteral("Reset Alert State"));
    alerting->actions().last()->trigger();
    // The reset has to clear both the server's id among the alerting ones and its stored alert
    // states, so each is checked.
    EXPECT_FALSE(fixture.model().alertingServerIds().contains(fleet.critical.id));
    EXPECT_TRUE(fixture.model().alertStates().serverStates(fleet.critical.id).isEmpty());

    // Moving through the menu.
    quiet->actions()[1]->menu()->actions()[3]->trigger();
    // The item triggered above is index 3: "None (ungrouped)" is 0, the separator 1, Production 2
    // and Staging 3. The server is then found by its id in the model's current list, as the
    // fixture's own copy does not follow the move.
    for (const Server& server : fixture.model().servers()) {
        if (server.id == fleet.healthy.id) {
            EXPECT_EQ(server.groupId, fleet.staging.id);
        }
    }

    // The group header: Rename... opens the dialog; Delete Group acts at once.
    const int header = int(titles().indexOf(QStringLiteral("Staging")));
    std::unique_ptr<QMenu> group(view().buildContextMenu(header, nullptr));
    EXPECT_EQ(titlesOf(group.get()), QStringList({ "Rename...", "-", "Delete Group" }));
    group->actions()[0]->trigger();
    ASSERT_TRUE(column.groupDialog());
    EXPECT_EQ(column.groupDialog()->name(), QStringLiteral("Staging"));
    EXPECT_EQ(column.groupDialog()->field()->placeholderText(), QStringLiteral("Group name"));
    // Spaces and tabs are trimmed away, which leaves no name, so the rename must not go through
    // and the group stays "Staging".
    column.groupDialog()->field()->setText(QStringLiteral(" \t "));
    column.groupDialog()->actionButton()->click();
    settleEvents();
    EXPECT_TRUE(std::any_of(fixture.model().serverGroups().begin(), fixture.model().serverGroups().end(),
        [](const ServerGroup& g) { return g.name == QLatin1String("Staging"); }));
    // Index 2 is Delete Group, since the separator counts as an action too. The menu was built
    // before the rename attempt and still has to act on the same group.
    group->actions()[2]->trigger();
    settleEvents();
    EXPECT_FALSE(titles().contains(QStringLiteral("Staging")));
    // The search starts at the "Servers" header, so it proves that cache-1 outlived its group and
    // is now listed among the ungrouped servers.
    EXPECT_TRUE(titles().mid(titles().indexOf(QStringLiteral("Servers"))).contains(QStringLiteral("cache-1")));

    // With no groups there is no "Move to Group".
    for (const ServerGroup& g : QList<ServerGroup>(fixture.model().serverGroups()))
        fixture.model().deleteGroup(g.id);
    std::unique_ptr<QMenu> plain(view().buildContextMenu(rowOfServer(fleet.neverPolled.id), nullptr));
    EXPECT_EQ(titlesOf(plain.get()), QStringList({ "Snooze Alerts" }));
}

TEST_F(SidebarTest, NewGroupDialog)
{
    AppViewModel& model = fixture.model();
    const qsizetype groups = model.serverGroups().size();
    // Opens the dialog anew for each name and expects an empty field, so that text from the
    // attempt before is not carried over.
    const auto add = [&](const QString& name) {
        column.openNewGroupDialog();
        EXPECT_TRUE(column.groupDialog()->name().isEmpty());
        column.groupDialog()->field()->setText(name);
        column.groupDialog()->actionButton()->click();
        settleEvents();
    };
    add(QStringLiteral("   "));
    EXPECT_EQ(model.serverGroups().size(), groups);
    add(QStringLiteral("  Edge\t"));
    ASSERT_EQ(model.serverGroups().size(), groups + 1);
    EXPECT_EQ(model.serverGroups().last().name, QStringLiteral("Edge"));
    // The fleet's three groups come first, so the new one gets 3; with an empty list the first
    // group gets 0, as checked below.
    EXPECT_EQ(model.serverGroups().last().sortOrder, 3);
    saveScreenshots(model, column.window(), QStringLiteral("sidebar"), QStringLiteral("new-group-added"));

    EXPECT_EQ(newGroupNamed(QStringLiteral("First"), {})->sortOrder, 0);
    // Only the ends are trimmed, and only of spaces and tabs: the line break in the middle stays.
    EXPECT_EQ(trimSpacesAndTabs(QStringLiteral(" \ta\nb \t")), QStringLiteral("a\nb"));
}

TEST_F(SidebarTest, PaintingChangesNothingInTheModel)
{
    // A snooze ends while nobody looks; painting must not be what drops it.
    AppViewModel& model = fixture.model();
    model.unsnooze(fleet.snoozed.id);
    model.snooze(fleet.snoozed.id, SnoozeDuration::minutes5);
    settleEvents();
    // The spies are attached after the snooze has settled, so its own signals are not counted
    // against the painting.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject* meta = model.metaObject();
    // Starting at methodOffset leaves out the signals inherited from base classes. Going through
    // the meta-object also covers a signal added to the model later, without a change here.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            spies.push_back(std::make_unique<QSignalSpy>(&model, meta->method(i)));
    // The repaint covers the list itself; grabbing the column then also paints what lies around
    // it.
    view().viewport()->repaint();
    column.grab();
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();
}

TEST_F(SidebarTest, ClickSelectsAndRebuildsKeepTheSelection)
{
    QSignalSpy selected(&view(), &SidebarView::userSelected);
    clickAt(view().viewport(), view().rowRect(rowOfServer(fleet.recovering.id)).center());
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(view().selectedRow(), SidebarSelection::ofServer(fleet.recovering.id));
    // Headers take no clicks.
    clickAt(view().viewport(), view().rowRect(int(titles().indexOf(QStringLiteral("Servers")))).center());
    EXPECT_EQ(selected.count(), 1);
    // The new group puts rows above the ungrouped servers, so the selection has to follow the
    // server and not a row number.
    fixture.model().addGroup({ QUuid::createUuid(), QStringLiteral("Later"), 9 });
    settleEvents();
    EXPECT_EQ(view().selectedRow(), SidebarSelection::ofServer(fleet.recovering.id));
}

TEST_F(SidebarTest, ArrowKeysMoveOverTabsGroupsAndServersWithAFocusRing)
{
    QSignalSpy selected(&view(), &SidebarView::userSelected);
    // The window has to be active before the list can hold the keyboard focus, which is asserted
    // below.
    column.activateWindow();
    QApplication::setActiveWindow(&column);
    // The click gives the list the focus. Dashboard is selected already, so this click is not
    // among the seven selections counted at the end.
    clickAt(view().viewport(), view().rowRect(0).center());
    ASSERT_TRUE(view().hasFocus());
    const QColor ring = TarnelThemeRoot::current().text(ThemeColor::accent);
    // Samples the row 7 pixels in from its left edge at half height, where the ring's left side is
    // painted when the row has one.
    const auto ringPixel = [&](int row) {
        const QRect rect = view().rowRect(row);
        return renderedPixel(view().viewport(), QPoint(rect.left() + 7, rect.center().y()));
    };
    // A click alone shows no ring.
    EXPECT_FALSE(closeColor(ringPixel(0), ring, 40)) << describe(ringPixel(0));

    QTest::keyClick(view().viewport(), Qt::Key_Down);
    EXPECT_EQ(view().selectedRow(), SidebarSelection::ofTab(NavigationTab::alerts));
    EXPECT_TRUE(closeColor(ringPixel(1), ring, 40)) << describe(ringPixel(1));
    // The group's header takes the keyboard and the ring, and leaves the
    // selection (what the window shows) as it was.
    const int header = int(titles().indexOf(QStringLiteral("Production")));
    QTest::keyClick(view().viewport(), Qt::Key_Down);
    EXPECT_EQ(view().currentIndex().row(), header);
    EXPECT_EQ(view().selectedRow(), SidebarSelection::ofTab(NavigationTab::alerts));
    EXPECT_TRUE(closeColor(ringPixel(header), ring, 40)) << describe(ringPixel(header));
    EXPECT_FALSE(closeColor(ringPixel(1), ring, 40)) << "the ring moves with the row";
    saveScreenshots(fixture.model(), &column, QStringLiteral("sidebar"), QStringLiteral("keyboard-on-group"));
    QTest::keyClick(view().viewport(), Qt::Key_Down);
    EXPECT_EQ(view().selectedRow(), SidebarSelection::ofServer(fleet.healthy.id));
    const int first = rowOfServer(fleet.healthy.id);
    EXPECT_TRUE(closeColor(ringPixel(first), ring, 40)) << describe(ringPixel(first));
    EXPECT_FALSE(closeColor(ringPixel(header), ring, 40)) << "the ring moves with the row";
    saveScreenshots(fixture.model(), &column, QStringLiteral("sidebar"), QStringLiteral("keyboard-focus"));
    // Up from a group's first server reaches its header, then the tabs.
    QTest::keyClick(view().viewport(), Qt::Key_Up);
    EXPECT_EQ(view().currentIndex().row(), header);
    EXPECT_EQ(view().selectedRow(), SidebarSelection::ofServer(fleet.healthy.id));
    QTest::keyClick(view().viewport(), Qt::Key_Up);
    EXPECT_EQ(view().selectedRow(), SidebarSelection::ofTab(NavigationTab::alerts));
    // The "Servers" header and an empty group's drop zone are passed over;
    // the empty group's header is not.
    const int empty = int(titles().indexOf(QStringLiteral("Empty")));
    // This is new-box, the last server of Staging. Setting it as current also selects it, which
    // adds one to the count at the end.
    view().setCurrentIndex(view().rows().index(empty - 1)); // the last server of the group before
    QTest::keyClick(view().viewport(), Qt::Key_Down);
    EXPECT_EQ(view().currentIndex().row(), empty);
    QTest::keyClick(view().viewport(), Qt::Key_Down);
    // From "Empty" at row 9 one press passes the drop zone at 10 and the "Servers" header at 11,
    // and lands on old-vm at 12.
    EXPECT_EQ(view().currentIndex().row(), int(titles().indexOf(QStringLiteral("Servers"))) + 1);
    QTest::keyClick(view().viewport(), Qt::Key_Up);
    EXPECT_EQ(view().currentIndex().row(), empty);
    QTest::keyClick(view().viewport(), Qt::Key_End);
    EXPECT_EQ(view().selectedRow(), SidebarSelection::ofServer(fleet.unreachable.id));
    QTest::keyClick(view().viewport(), Qt::Key_Home);
    EXPECT_EQ(view().selectedRow(), SidebarSelection::ofTab(NavigationTab::dashboard));
    // Alerts, the first server, Alerts, the server set as current, the one
    // after the empty group, End, Home.
    EXPECT_EQ(selected.count(), 7);
}

// The context-menu key and Shift+F10 open the menu of the row the keyboard is
// on, a group's header or a server, under that row and on its first item;
// the platform's keyboard menu event does the same wherever the pointer is.
// Rename... from there renames, and the keyboard stays on the group's header.
TEST_F(SidebarTest, TheMenuKeysOpenTheMenuOfTheKeyboardsRow)
{
    ASSERT_TRUE(showActive(&column));
    const auto titlesOf = [](const QMenu* menu) {
        QStringList list;
        for (QAction* action : menu->actions())
            list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    };
    const int staging = int(titles().indexOf(QStringLiteral("Staging")));
    const int server = rowOfServer(fleet.healthy.id);
    struct Press {
        const char* what;
        std::function<void()> press;
    };
    const Press presses[] = {
        { "the menu key", [&] { QTest::keyClick(view().viewport(), Qt::Key_Menu); } },
        { "Shift+F10", [&] { QTest::keyClick(view().viewport(), Qt::Key_F10, Qt::ShiftModifier); } },
        { "the platform's keyboard menu event", [&] {
             // The event carries a point near the view's corner, away from the rows under test, so
             // a menu placed by that point would fail the position check.
             QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(3, 3), view().mapToGlobal(QPoint(3, 3)));
             QApplication::sendEvent(&view(), &event);
         } },
    };
    const struct {
        int row;
        QStringList menu;
    } rows[] = {
        { staging, { "Rename...", "-", "Delete Group" } },
        { server, { "Snooze Alerts", "Move to Group" } },
    };
    for (const Press& press : presses) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(press.what) + " on " + titles().value(row.row).toStdString());
            // Each round begins with the focus back on the list, whatever the menu of the round
            // before did with it.
            view().setFocus(Qt::TabFocusReason);
            // NoUpdate moves the keyboard's row and leaves the selection alone, which is the state
            // the arrow keys produce on a group's header.
            view().selectionModel()->setCurrentIndex(view().rows().index(row.row), QItemSelectionModel::NoUpdate);
            press.press();
            settleEvents();
            // The key press returns while the menu is still open, so the test can inspect it and
            // close it itself.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(titlesOf(menu), row.menu);
            // With the first item active, Return works without an arrow key; the rename below
            // depends on it.
            EXPECT_EQ(menu->activeAction(), menu->actions().first());
            EXPECT_EQ(menu->geometry().topLeft(), view().keyboardMenuPosition(row.row));
            const QRect rowOnScreen(view().viewport()->mapToGlobal(view().rowRect(row.row).topLeft()),
                view().rowRect(row.row).size());
            // The row's rectangle is in viewport coordinates and is mapped to the screen to be
            // compared with the menu. Two pixels of difference are allowed.
            EXPECT_LE(std::abs(menu->geometry().top() - rowOnScreen.bottom()), 2) << "under the row";
            QTest::keyClick(menu, Qt::Key_Escape);
            settleEvents();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget(), &view()) << stopName(QApplication::focusWidget()).toStdString();
        }
    }
    // A tab's row has no menu: the keys do nothing there.
    view().selectionModel()->setCurrentIndex(view().rows().index(0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(view().viewport(), Qt::Key_Menu);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Rename... from the keyboard, all the way.
    view().selectionModel()->setCurrentIndex(view().rows().index(staging), QItemSelectionModel::NoUpdate);
    QTest::keyClick(view().viewport(), Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Return);
    settleEvents();
    GroupNameDialog* dialog = column.groupDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitActive(dialog));
    // The typing goes to whichever widget has the focus, as a user's would. The old name has to be
    // selected at this point, or the group would end up with "Staging" and "Canary" run together.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Canary"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settleEvents();
    EXPECT_TRUE(titles().contains(QStringLiteral("Canary")));
    // The window comes back (offscreen, the test brings it back as a window
    // manager would, once the dialog is gone), with the keyboard on the
    // renamed group.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The deferred deletion has just been carried out by hand, so the column must no longer hold
    // on to the dialog.
    ASSERT_EQ(column.groupDialog(), nullptr);
    ASSERT_TRUE(showActive(&column));
    EXPECT_EQ(QApplication::focusWidget(), &view()) << stopName(QApplication::focusWidget()).toStdString();
    EXPECT_EQ(view().currentIndex().row(), int(titles().indexOf(QStringLiteral("Canary"))));
    // The keyboard went to a group's header and through its menu and dialog, and none of that may
    // change what is selected.
    EXPECT_EQ(view().selectedRow(), SidebarSelection::ofTab(NavigationTab::dashboard));

    // Delete Group from the keyboard: the group goes, its servers stay.
    QTest::keyClick(view().viewport(), Qt::Key_F10, Qt::ShiftModifier);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // One press is enough to get from Rename... to Delete Group, because a menu skips separators.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    settleEvents();
    EXPECT_FALSE(titles().contains(QStringLiteral("Canary")));
    EXPECT_TRUE(titles().contains(QStringLiteral("cache-1")));
    // The keyboard stays in the list, on the row shown.
    ASSERT_TRUE(showActive(&column));
    EXPECT_EQ(QApplication::focusWidget(), &view()) << stopName(QApplication::focusWidget()).toStdString();
    // The header the keyboard was on is gone, so the current row falls back to the selected one,
    // Dashboard at row 0.
    EXPECT_EQ(view().currentIndex().row(), 0);
}

TEST_F(SidebarTest, GroupDialogsOpenWithTheTypingInTheName)
{
    ASSERT_TRUE(showActive(&column));
    // Both dialogs go through the same steps. The rename round is the stricter one, as its field
    // already holds a name when it opens.
    for (const bool rename : { false, true }) {
        SCOPED_TRACE(rename ? "Rename Group" : "New Group");
        if (rename)
            column.openRenameGroupDialog(fleet.production.id);
        else
            column.openNewGroupDialog();
        GroupNameDialog* dialog = column.groupDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(waitActive(dialog));
        EXPECT_EQ(QApplication::focusWidget(), dialog->field()) << stopName(QApplication::focusWidget()).toStdString();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Edge 2"));
        // Had the focus been on a button, the space in the typed text would have pressed it and
        // could have closed the dialog.
        EXPECT_TRUE(dialog->isVisible());
        // In the rename round this holds only if the old name was selected on opening; otherwise
        // the typed text would be added to "Production".
        EXPECT_EQ(dialog->name(), QStringLiteral("Edge 2"));
        // Rejecting leaves the groups as they were, so the second round still finds Production
        // under its own name.
        dialog->reject();
        settleEvents();
    }
}
