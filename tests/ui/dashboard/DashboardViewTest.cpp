// The dashboard as a user meets it: the fixture fleet in group cards,
// search, clicks, the row menu and its actions, the monitoring toggle, the
// empty state, rows that keep their identity, and the repaint count.

#include "DashboardTestKit.h"
#include "ModelTestAccess.h"
#include "ScreenshotChecks.h"
#include "ui/dashboard/DashboardToolbar.h"
#include "ui/dashboard/ServerRowDelegate.h"
#include "ui/dashboard/SummaryStrip.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

// The fleet is filled before show() builds the view, so this test covers the first layout, not an
// update. The expected names run card by card, so they also pin the order of servers within a
// group.
TEST_F(DashboardTest, FixtureFleetInGroupCards)
{
    const StandardFleet fleet = fixture.populate();
    DashboardView& view = show();
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(sectionTitles(), QStringList({ "Production", "Staging", "Ungrouped" }));
    EXPECT_EQ(listedNames(), QStringList({ "web-1", "web-2", "db-1", "cache-1", "new-box", "old-vm", "batch-1",
                                 "queue-1", "api-1", "edge-1", "orphan-1", "vpn-gw" }));
    // Rows speak for themselves.
    const DashboardListModel& rows = view.list()->rows();
    // Rows are looked up by server id because section tops and column headers take up row numbers
    // as well; a server's place among the names is not its row.
    const QModelIndex web = rows.index(rows.rowOfServer(fleet.healthy.id));
    EXPECT_TRUE(web.data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("web-1, CPU 23.4%, memory 41.0%, disk 25.0%")));
    EXPECT_EQ(web.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("CPU bar 23%, memory bar 41%, disk bar 25%"));
    const QModelIndex cache = rows.index(rows.rowOfServer(fleet.errorWithOlderSample.id));
    EXPECT_TRUE(cache.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("connection error")));

    // The update badge's tooltip, on the row of the server with the older daemon.
    ServerRowDelegate& delegate = view.list()->rowDelegate();
    const int edge = rows.rowOfServer(fleet.outdatedDaemon.id);
    // The row's rectangle goes into both the layout and the tooltip lookup, in viewport
    // coordinates. Taking the hover point from the delegate's own layout keeps pixel positions out
    // of the test.
    const QRectF edgeRect = view.list()->visualRect(rows.index(edge));
    const std::optional<ServerRowState> state = delegate.rowState(edge);
    // Stops the test here if the row has no state, since the next lines dereference it.
    ASSERT_TRUE(state && state->showsUpdateBadge);
    EXPECT_EQ(delegate.tooltipAt(edgeRect, edge, delegate.trailingParts(edgeRect, *state).updateBadge.center()),
        QStringLiteral("Daemon update available — v8"));

    // The first row of a card has no divider above it; the next one has.
    const QRect first = view.list()->rowRect(fleet.healthy.id);
    const QRect second = view.list()->rowRect(fleet.warningAlertsOff.id);
    QWidget* viewport = view.list()->viewport();
    // A divider shows as a difference between the pixel on the row's top edge and one 3 pixels
    // below it. Within a tolerance of 1 the first row must look the same at both points, and the
    // second row must not.
    EXPECT_TRUE(closeColor(renderedPixel(viewport, QPoint(first.center().x(), first.top())),
        renderedPixel(viewport, QPoint(first.center().x(), first.top() + 3)), 1));
    EXPECT_FALSE(closeColor(renderedPixel(viewport, QPoint(second.center().x(), second.top())),
        renderedPixel(viewport, QPoint(second.center().x(), second.top() + 3)), 1));

    saveScreenshots(model(), &view, QStringLiteral("dashboard"), QStringLiteral("fixture"));
}

TEST_F(DashboardTest, LongNamesElideAndReadInFullOnHover)
{
    // "Customer " has 9 characters, so with 111 more the title is 120 long, the same as the
    // server's name. Neither fits in a view 670 pixels wide.
    const ServerGroup group = fixture.addGroup(QStringLiteral("Customer ") + QString(111, QLatin1Char('g')), 0);
    const Server server = fixture.addServer(fixture.makeServer(QString(120, QLatin1Char('n')), group.id));
    fixture.poll(server, CannedFleet::output(20, 30));
    DashboardView& view = show(QSize(670, 600)); // the detail area of a 900-pixel window
    // Long texts must be cut short rather than raise the view's minimum width, or a single name
    // could force the window wider.
    EXPECT_LE(view.minimumSizeHint().width(), 670);
    const DashboardListModel& rows = view.list()->rows();
    ServerRowDelegate& delegate = view.list()->rowDelegate();
    const int row = rows.rowOfServer(server.id);
    const QRectF rect = view.list()->visualRect(rows.index(row));
    EXPECT_LE(rect.right(), view.list()->viewport()->width());
    EXPECT_EQ(delegate.tooltipAt(rect, row, delegate.rowGeometry(rect).name.center()), server.name);
    // The title's row is found by scanning, as the lookup by id covers servers only. -1 remains if
    // the title is missing, and the assertion then stops the test before that value is used as a
    // row.
    int title = -1;
    for (int i = 0; i < rows.rows().size(); ++i)
        if (rows.rowAt(i).kind == DashboardRow::Kind::sectionTop && rows.rowAt(i).title == group.name)
            title = i;
    ASSERT_GE(title, 0);
    const QRectF titleRect = view.list()->visualRect(rows.index(title));
    // The row of a section's top also holds the padding above the title. The title sits near the
    // lower end, so the point is measured up from the bottom edge.
    const QPointF onTitle(titleRect.center().x(), titleRect.bottom() - 10);
    EXPECT_EQ(delegate.tooltipAt(titleRect, title, onTitle), group.name) << "a group's title cut short reads in full";
    saveScreenshots(model(), &view, QStringLiteral("dashboard"), QStringLiteral("long-names"));
}

TEST_F(DashboardTest, AChangedHostKeyIsNamedOnItsRow)
{
    const StandardFleet fleet = fixture.populate();
    // This server was polled successfully while the fleet was filled. The refused poll comes on
    // top of that, and the row must show the error in place of the earlier figures.
    fixture.pollRefusingHostKey(fleet.healthy);
    DashboardView& view = show();
    const DashboardListModel& rows = view.list()->rows();
    const int row = rows.rowOfServer(fleet.healthy.id);
    const std::optional<ServerRowState> state = view.list()->rowDelegate().rowState(row);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->middle, RowMiddle::error);
    EXPECT_EQ(state->errorText, QStringLiteral("Host key changed — open Edit Server to check it"));
    // The spoken text is "connection error: " followed by the same wording the row displays, so
    // changing the message affects both expectations.
    EXPECT_TRUE(rows.index(row).data(Qt::AccessibleTextRole).toString().contains(
        QStringLiteral("connection error: Host key changed — open Edit Server to check it")));
    saveScreenshots(model(), &view, QStringLiteral("dashboard"), QStringLiteral("host-key-changed"));
}

TEST_F(DashboardTest, AContainerCountReadsInEveryLook)
{
    const StandardFleet fleet = fixture.populate();
    // Puts one running container right after the marker in the canned output. If the marker's text
    // changed, replace() would find nothing and return the output as it was, without this
    // container.
    fixture.poll(fleet.healthy,
        CannedFleet::output(20, 40).replace(QStringLiteral("===DOCKER===\n"),
            QStringLiteral("===DOCKER===\nc00000000001|api|registry.example.com/api:1|Up 2 hours|running\n"
                           "---STATS---\napi|1.50%|64MiB / 2GiB\n---VOLUMES---\n")));
    DashboardView& view = show();
    ServerRowDelegate& delegate = view.list()->rowDelegate();
    const DashboardListModel& rows = view.list()->rows();
    const int row = rows.rowOfServer(fleet.healthy.id);
    const QRectF rowRect = view.list()->visualRect(rows.index(row));
    const std::optional<ServerRowState> state = delegate.rowState(row);
    ASSERT_TRUE(state && state->containerText);
    // The measured area is the badge without its left 12 pixels. It is computed once, before the
    // loop, so it relies on the row's layout being the same in each look.
    const QRect count = delegate.trailingParts(rowRect, *state).containerBadge.toRect().adjusted(12, 0, 0, 0);
    for (const Look look : allLooks()) {
        showInLook(model(), look);
        // Grabs the viewport anew after each switch of look, because the contrast must come from
        // colours actually drawn. The look's name in the message tells which one failed.
        const QImage shot = view.list()->viewport()->grab().toImage();
        EXPECT_GE(measuredContrast(shot, count), 4.5) << lookName(look).toStdString();
    }
    // Returns to the look that SetUp() chose, since the loop leaves the model in whichever look
    // came last.
    showInLook(model(), Look::light);
}

TEST_F(DashboardTest, SearchFiltersRowsButNotTheStrip)
{
    fixture.populate();
    // "mail" does not contain "web", but its tag "WEBMAIL" does when case is ignored. It appears
    // in the results only because tags are searched.
    Server tagged = fixture.makeServer(QStringLiteral("mail"));
    tagged.tags = { QStringLiteral("WEBMAIL") };
    fixture.addServer(tagged);
    DashboardView& view = show();
    // Taken after the extra server is added and before any search, as the baseline that the strip
    // must keep through all the filtering.
    const FleetCounts counts = view.summaryStrip()->counts();

    view.toolbarItems()->searchField()->setText(QStringLiteral("web"));
    settleEvents();
    EXPECT_EQ(view.searchText(), QStringLiteral("web"));
    EXPECT_EQ(listedNames(), QStringList({ "web-1", "web-2", "mail" }));
    // Staging has no match, so its whole card disappears rather than staying as an empty one.
    EXPECT_EQ(sectionTitles(), QStringList({ "Production", "Ungrouped" }));
    EXPECT_EQ(view.summaryStrip()->counts(), counts);
    saveScreenshots(model(), &view, QStringLiteral("dashboard"), QStringLiteral("searching"));

    // The hostnames share this ending, so all 13 servers match: the 12 of the fixture and "mail".
    // This search goes through the view's setter, the one before through the toolbar's field.
    view.setSearchText(QStringLiteral("EXAMPLE.NET"));
    settleEvents();
    EXPECT_EQ(listedNames().size(), 13);

    view.setSearchText(QStringLiteral("no such server"));
    settleEvents();
    EXPECT_TRUE(view.list()->rows().rows().isEmpty());
    // A search without results leaves the list blank but is not the empty state, which is about a
    // fleet with no servers.
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.summaryStrip()->counts(), counts);
}

TEST_F(DashboardTest, ClickAndRowMenu)
{
    const StandardFleet fleet = fixture.populate();
    DashboardView& view = show();

    clickAt(view.list()->viewport(), rowPoint(fleet.critical.id));
    EXPECT_EQ(model().navigateToServer(), fleet.critical.id);
    // Clears the request so that the next check cannot pass on a leftover value. The click on the
    // header in particular is judged by this staying empty.
    model().setNavigateToServer(std::nullopt);
    // Clicks elsewhere in a row reach it too; a card's header does nothing.
    clickAt(view.list()->viewport(), rowPoint(fleet.healthy.id, 500));
    // rowPoint() starts 40 pixels from the row's left edge, so this click lands 540 pixels in, far
    // from the name.
    EXPECT_EQ(model().navigateToServer(), fleet.healthy.id);
    model().setNavigateToServer(std::nullopt);
    const QRect first = view.list()->rowRect(fleet.healthy.id);
    // The column header lies directly above a card's first server row, so 10 pixels up is inside
    // it.
    clickAt(view.list()->viewport(), QPoint(first.center().x(), first.top() - 10));
    EXPECT_EQ(model().navigateToServer(), std::nullopt);

    // The menu pops up on the row, without blocking.
    QMenu* shown = nullptr;
    // The menu is caught through the signal while the event is being sent. sendEvent() returns
    // with the menu still open, so its items can be read afterwards.
    QObject::connect(view.list(), &DashboardListView::rowMenuShown, [&](QMenu* menu) { shown = menu; });
    // The event needs the same point twice: relative to the viewport, to find the row, and on the
    // screen, to place the menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, rowPoint(fleet.healthy.id),
        view.list()->viewport()->mapToGlobal(rowPoint(fleet.healthy.id)));
    QApplication::sendEvent(view.list()->viewport(), &event);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    QStringList items;
    for (QAction* action : shown->actions())
        items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, QStringList({ "Refresh Now", "-", "Disable", "-", "Server Settings…" }));
    shown->close();
    // makeRowMenu() builds a menu without showing it and leaves it to the caller to delete, hence
    // the unique_ptr. Its actions are found by object name, which must stay the same when the
    // visible text changes.
    std::unique_ptr<QMenu> disabled(view.list()->makeRowMenu(fleet.disabled.id));
    EXPECT_EQ(disabled->findChild<QAction*>(QStringLiteral("toggleEnabled"))->text(), QStringLiteral("Enable"));

    // "Server Settings…" opens the editor on the server, window-modal.
    std::unique_ptr<QMenu> menu(view.list()->makeRowMenu(fleet.critical.id));
    menu->findChild<QAction*>(QStringLiteral("serverSettings"))->trigger();
    settleEvents();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], std::make_pair(fleet.critical.id, false));
    ASSERT_NE(view.openEditor(), nullptr);
    EXPECT_EQ(view.openEditor()->windowModality(), Qt::WindowModal);
    // A second request brings the open one forward.
    view.addServer();
    // The count of opened editors is the proof: a second editor would have gone through the
    // factory and been recorded.
    EXPECT_EQ(opened.size(), 1);
    view.openEditor()->close();
    settleEvents();
}

TEST_F(DashboardTest, RefreshNowAndEnableGetTheServerPolled)
{
    const StandardFleet fleet = fixture.populate();
    DashboardView& view = show();
    // A reference, not a copy, so each later lookup sees the polls made since.
    QHash<QUuid, int>& runs = fixture.fleet().runs;

    // "Refresh Now": one run of the canned collection, recorded as a poll.
    const int before = runs.value(fleet.healthy.id);
    std::unique_ptr<QMenu> menu(view.list()->makeRowMenu(fleet.healthy.id));
    // The new output is in place before the action is triggered. Its CPU value of 55.5 differs
    // from the earlier 23.4, so finding it in the model proves that this run was recorded.
    fixture.fleet().outputs.insert(fleet.healthy.id, CannedFleet::output(55.5, 41.0));
    menu->findChild<QAction*>(QStringLiteral("refreshNow"))->trigger();
    settleEvents();
    EXPECT_EQ(runs.value(fleet.healthy.id), before + 1);
    EXPECT_EQ(model().latestStats().value(fleet.healthy.id).cpu.usagePercent, 55.5);

    // Disable, then Enable while monitoring: the server is polled again.
    model().startMonitoring();
    settleEvents();
    menu.reset(view.list()->makeRowMenu(fleet.healthy.id));
    menu->findChild<QAction*>(QStringLiteral("toggleEnabled"))->trigger();
    settleEvents();
    // Index 0 works because this server is the first one stored by the fixture.
    EXPECT_FALSE(fixture.model().servers()[0].isEnabled);
    EXPECT_FALSE(model().monitoringTasks().contains(fleet.healthy.id));
    // The count is taken after the server is disabled. Moving the clock on would start any poll
    // still scheduled for it, so an unchanged count shows that its polling has really stopped.
    const int disabledRuns = runs.value(fleet.healthy.id);
    fixture.clock().advance(120);
    settleEvents();
    EXPECT_EQ(runs.value(fleet.healthy.id), disabledRuns);

    // The menu is built again because its text reflects the server's state at the time it is made.
    menu.reset(view.list()->makeRowMenu(fleet.healthy.id));
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("toggleEnabled"))->text(), QStringLiteral("Enable"));
    menu->findChild<QAction*>(QStringLiteral("toggleEnabled"))->trigger();
    settleEvents();
    EXPECT_TRUE(fixture.model().servers()[0].isEnabled);
    // Only an increase is required; how many polls follow enabling is left open.
    EXPECT_GT(runs.value(fleet.healthy.id), disabledRuns);
}

TEST_F(DashboardTest, MonitoringToggleAndAddButton)
{
    fixture.populate();
    DashboardView& view = show();
    QToolButton* toggle = view.toolbarItems()->monitoringToggle();
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Start Monitoring"));
    // No events are processed between the click and the checks, so both the model's state and the
    // tooltip must change within the click itself.
    toggle->click();
    EXPECT_TRUE(model().isMonitoring());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Stop Monitoring"));
    toggle->click();
    EXPECT_FALSE(model().isMonitoring());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Start Monitoring"));

    EXPECT_EQ(view.toolbarItems()->searchField()->placeholderText(), QStringLiteral("Search servers..."));
    EXPECT_EQ(view.toolbarItems()->addButton()->toolTip(), QStringLiteral("Add Server"));
    view.toolbarItems()->addButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].second);
    // A new record with an id of its own.
    for (const Server& server : model().servers())
        EXPECT_NE(server.id, opened[0].first);
    view.openEditor()->close();
    settleEvents();
}

TEST_F(DashboardTest, EmptyState)
{
    // Nothing is added to the fixture first: a model without servers is what brings up the empty
    // state.
    DashboardView& view = show();
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.summaryStrip()->counts(), FleetCounts {});
    view.setSearchText(QStringLiteral("anything"));
    settleEvents();
    // Typing a search must not replace the empty state with a blank list, as there is still
    // nothing to search.
    EXPECT_TRUE(view.showsEmptyState());
    view.setSearchText(QString());
    saveScreenshots(model(), &view, QStringLiteral("dashboard"), QStringLiteral("empty"));

    view.emptyStateButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].second);
    view.openEditor()->close();
    settleEvents();

    // The server arrives while the view is already open, so the view has to leave the empty state
    // by itself. Alone and without a group it gets the untitled card, read here as "-".
    fixture.addServer(fixture.makeServer(QStringLiteral("first")));
    settleEvents();
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(listedNames(), QStringList({ "first" }));
    EXPECT_EQ(sectionTitles(), QStringList({ "-" }));
}

TEST_F(DashboardTest, RowsKeepTheirIdentityAndAPollOnlyRepaints)
{
    const StandardFleet fleet = fixture.populate();
    DashboardView& view = show();
    const DashboardListModel& rows = view.list()->rows();
    // Qt keeps a persistent index valid when its row is moved, but a model reset would invalidate
    // it. These two therefore check that the list is changed step by step and not rebuilt.
    QPersistentModelIndex web(rows.index(rows.rowOfServer(fleet.healthy.id)));
    QPersistentModelIndex vpn(rows.index(rows.rowOfServer(fleet.unreachable.id)));

    // Regrouped: the row follows its server into another card.
    model().setServerGroup(fleet.healthy.id, fleet.staging.id);
    settleEvents();
    ASSERT_TRUE(web.isValid());
    EXPECT_EQ(web.data(DashboardListModel::ServerIdRole).toUuid(), fleet.healthy.id);
    EXPECT_EQ(rows.rowAt(web.row()).sectionId, fleet.staging.id.toString(QUuid::WithoutBraces).toUpper());

    // Filtered: a hidden server's row is gone, a shown one keeps its identity.
    view.setSearchText(QStringLiteral("web"));
    settleEvents();
    EXPECT_TRUE(web.isValid());
    // Removing a row invalidates its persistent index for good, so clearing the search later
    // brings the server back but not this index.
    EXPECT_FALSE(vpn.isValid());
    view.setSearchText(QString());
    settleEvents();

    // A poll: the rows stay, the page is redrawn once.
    const QList<DashboardRow> before = rows.rows();
    const int refreshes = view.refreshCount();
    fixture.poll(fleet.healthy, CannedFleet::output(12.5, 40));
    settleEvents();
    EXPECT_EQ(rows.rows(), before);
    // Exactly one more refresh: a poll that reports several changes must not redraw the page for
    // each of them.
    EXPECT_EQ(view.refreshCount(), refreshes + 1);
}

TEST_F(DashboardTest, FiveHundredServersScrolled)
{
    fixture.generate(500, 20);
    DashboardView& view = show(QSize(1100, 700));
    EXPECT_EQ(listedNames().size(), 500);
    // The 20 generated groups and the ungrouped servers give 21 cards.
    EXPECT_EQ(sectionTitles().size(), 21);
    QScrollBar* scroll = view.list()->verticalScrollBar();
    scroll->setValue(scroll->maximum() / 2);
    settleEvents();
    saveScreenshots(model(), &view, QStringLiteral("dashboard"), QStringLiteral("500-servers-scrolled"));
}

// Tab reaches the list on its first server; the arrow keys move a ring over
// the server rows, passing over the cards' tops and headers; Return opens the
// server as a click does.
TEST_F(DashboardTest, TheKeyboardMovesARingOverTheServerRows)
{
    const StandardFleet fleet = fixture.populate();
    DashboardView& view = show();
    DashboardListView* list = view.list();
    // Keyboard focus needs an active window. Qt sets the attribute below when Tab is really
    // pressed; here focus is given by code, so the test sets it itself.
    list->activateWindow();
    QApplication::setActiveWindow(list->window());
    list->setFocus(Qt::TabFocusReason);
    list->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    settleEvents();
    const DashboardListModel& rows = list->rows();
    EXPECT_EQ(list->currentIndex().row(), rows.rowOfServer(fleet.healthy.id));

    const QColor ring = TarnelThemeRoot::current().text(ThemeColor::accent);
    // Renders afresh on each call, so it sees the ring where it is now. The point lies 3 pixels
    // inside the card's left edge at half the row's height.
    const auto ringPixel = [&](const QUuid& id) {
        const QRect row = list->rowRect(id);
        const QRectF column = ServerRowDelegate::cardColumn(row);
        return renderedPixel(list->viewport(), QPoint(int(column.left()) + 3, row.center().y()));
    };
    EXPECT_TRUE(closeColor(ringPixel(fleet.healthy.id), ring, 40)) << describe(ringPixel(fleet.healthy.id));
    // Down past the end of the first card: over the next card's top and
    // header to its first server; Up back again.
    QTest::keyClick(list->viewport(), Qt::Key_Down);
    QTest::keyClick(list->viewport(), Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), rows.rowOfServer(fleet.critical.id));
    QTest::keyClick(list->viewport(), Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), rows.rowOfServer(fleet.errorWithOlderSample.id));
    EXPECT_TRUE(closeColor(ringPixel(fleet.errorWithOlderSample.id), ring, 40));
    EXPECT_FALSE(closeColor(ringPixel(fleet.healthy.id), ring, 40)) << "the ring moves with the row";
    saveScreenshots(model(), &view, QStringLiteral("dashboard"), QStringLiteral("keyboard-focus"));
    QTest::keyClick(list->viewport(), Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), rows.rowOfServer(fleet.critical.id));
    // Row 0 is a section's top, so Home has to go to the first server row instead.
    QTest::keyClick(list->viewport(), Qt::Key_Home);
    EXPECT_EQ(list->currentIndex().row(), rows.rowOfServer(fleet.healthy.id));

    QTest::keyClick(list->viewport(), Qt::Key_Return);
    EXPECT_EQ(model().navigateToServer(), fleet.healthy.id);
}
