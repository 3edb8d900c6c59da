// The dashboard as the main window shows it, through the program's view
// factory: the Dashboard page with its items in the window's toolbar, a row
// click that shows the server, and the add dialog from the toolbar.

#include "DashboardTestKit.h"
#include "ui/dashboard/DashboardToolbar.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/shell/MainWindow.h"

#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

TEST_F(DashboardTest, MainWindowShowsTheDashboardFromTheFactory)
{
    const StandardFleet fleet = fixture.populate();
    TarnelViewFactory factory;
    MainWindow window(model(), factory);
    window.resize(1100, 700);
    window.show();
    settleEvents();

    auto* page = qobject_cast<DashboardView*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    auto* items = qobject_cast<DashboardToolbar*>(window.toolbarItems());
    ASSERT_EQ(items, page->toolbarItems());
    EXPECT_TRUE(window.toolbar()->isAncestorOf(items));
    EXPECT_TRUE(items->searchField()->isVisible());
    saveScreenshots(model(), &window, QStringLiteral("dashboard"), QStringLiteral("in-main-window"));

    // Typing in the toolbar's field filters the page.
    items->searchField()->setText(QStringLiteral("db"));
    settleEvents();
    EXPECT_EQ(page->list()->rows().rows().size(), 4); // its section's top, header, the row and the list's end

    // A row click shows the server; the page and its toolbar items go.
    const QRect row = page->list()->rowRect(fleet.critical.id);
    clickAt(page->list()->viewport(), row.center());
    settleEvents();
    EXPECT_EQ(window.shownPage(), SidebarSelection::ofServer(fleet.critical.id));
    EXPECT_EQ(model().navigateToServer(), std::nullopt);
    settleEvents();
    EXPECT_EQ(qobject_cast<DashboardView*>(window.currentPage()), nullptr);

    // Back on the dashboard, the add button opens the editor over the window.
    window.select(SidebarSelection::ofTab(NavigationTab::dashboard));
    settleEvents();
    page = qobject_cast<DashboardView*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->searchText().isEmpty());
    page->toolbarItems()->addButton()->click();
    settleEvents();
    ASSERT_NE(page->openEditor(), nullptr);
    EXPECT_EQ(page->openEditor()->property("isNew").toBool(), true);
    EXPECT_EQ(page->openEditor()->parentWidget(), &window);
    page->openEditor()->close();
    settleEvents();
}
