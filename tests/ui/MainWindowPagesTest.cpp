// The main window's pages with the program's own views, from the smallest
// window up, in every look: the sidebar keeps its width and its rows their
// places on every page, no header widget lies over another or past the
// window's edge, and the alert settings popup stays on the window.

#include "FixtureModel.h"
#include "ScreenshotChecks.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/detail/DetailHeader.h"
#include "ui/detail/DetailToolbar.h"
#include "ui/detail/ServerAlertsPanel.h"
#include "ui/detail/ServerDetailView.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/shell/AlertsView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SidebarColumn.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QToolBar>
#include <QToolButton>

namespace {

// Puts rectangles of widgets with different parents into one coordinate system, the window's, so
// that they can be compared directly. A position inside the parent would make two widgets at (0,
// 0) of different containers look as if they coincided.
QRect inWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Visible widgets under `container` that lie over another one that is not
// their ancestor, or past the window's right edge.
QStringList overlaps(QWidget* container)
{
    // isVisibleTo asks whether a widget would show once the window does, so a hidden page or a
    // collapsed section drops out. Separate windows such as popups may lie over the page, and an
    // empty widget covers nothing, so both are left out as well.
    QList<QWidget*> shown;
    for (QWidget* widget : container->findChildren<QWidget*>())
        if (widget->isVisibleTo(container->window()) && !widget->isWindow() && !widget->size().isEmpty())
            shown.append(widget);
    const auto name = [](const QWidget* w) {
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    };
    QStringList found;
    const int windowWidth = container->window()->width();
    for (int i = 0; i < shown.size(); ++i) {
        const QRect a = inWindow(shown[i]);
        // right() is the last column inside the rectangle, left + width - 1. In a window 900 wide,
        // a widget ending flush with the edge has right() 899 and passes; one pixel more gives 900
        // and is reported.
        if (a.right() >= windowWidth)
            found.append(name(shown[i]) + QStringLiteral(" runs past the window's edge"));
        // Starting at i + 1 reports each pair once and keeps a widget from being compared with
        // itself.
        for (int j = i + 1; j < shown.size(); ++j) {
            // A child normally lies inside its ancestors, so only widgets on separate branches can
            // collide. Neighbours that merely touch share no pixel and do not intersect.
            if (shown[i]->isAncestorOf(shown[j]) || shown[j]->isAncestorOf(shown[i]))
                continue;
            if (a.intersects(inWindow(shown[j])))
                found.append(name(shown[i]) + QStringLiteral(" lies over ") + name(shown[j]));
        }
    }
    return found;
}

// Where the sidebar and its rows lie, in window coordinates. The defaulted comparison covers the
// number of rows too, so a row that appears or vanishes counts as a change just as a moved one
// does.
struct SidebarPlaces {
    QRect column;
    QList<QRect> rows;
    bool operator==(const SidebarPlaces&) const = default;
};

class MainWindowPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The look and the fleet are in place before the window is built, so its first layout
        // already has the sidebar rows that the tests measure. Events are settled last, because
        // geometry read before the layout has run would be stale.
        showInLook(fixture.model(), Look::light);
        fleet = fixture.populate();
        window = std::make_unique<MainWindow>(fixture.model(), factory);
        window->show();
        settleEvents();
    }

    SidebarPlaces sidebarPlaces() const
    {
        SidebarView* sidebar = window->sidebarColumn()->sidebar();
        SidebarPlaces places { inWindow(window->sidebarColumn()), {} };
        // Row rectangles are shifted by the viewport's own place in the window. This way a sidebar
        // that moved as a whole shows up in the rows as well as in the column.
        const QPoint origin = sidebar->viewport()->mapTo(window.get(), QPoint(0, 0));
        for (int row = 0; row < sidebar->rows().rowCount(); ++row)
            places.rows.append(sidebar->rowRect(row).translated(origin));
        return places;
    }

    // The widgets at the top of the page shown: the toolbar and the page's own header.
    QList<QWidget*> headers() const
    {
        // The toolbar belongs to the window and is there on every page; what follows depends on
        // the type of the current page. The list must be fetched again after each selection, since
        // it points into the page then shown.
        QList<QWidget*> found { window->toolbar() };
        if (auto* alerts = qobject_cast<AlertsView*>(window->currentPage()))
            found.append(alerts->findChild<QWidget*>(QStringLiteral("alertsHeader")));
        if (auto* dashboard = qobject_cast<DashboardView*>(window->currentPage()))
            found.append(reinterpret_cast<QWidget*>(dashboard->summaryStrip()));
        if (auto* detail = qobject_cast<ServerDetailView*>(window->currentPage()))
            found.append({ detail->header(), reinterpret_cast<QWidget*>(detail->timeRangeBar()) });
        return found;
    }

    // Declaration order matters: the theme root takes the model and the scheme, so both come
    // before it. The window is declared last and is therefore destroyed first, while the model and
    // factory it was given still exist.
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    TarnelViewFactory factory;
    StandardFleet fleet;
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(MainWindowPagesTest, TheSidebarStaysAndNoHeaderWidgetLiesOverAnother)
{
    const struct {
        const char* state;
        SidebarSelection page;
    } pages[] = {
        { "dashboard", SidebarSelection::ofTab(NavigationTab::dashboard) },
        { "alerts", SidebarSelection::ofTab(NavigationTab::alerts) },
        { "server", SidebarSelection::ofServer(fleet.critical.id) },
    };
    // Taken once, from the dashboard at 900 in the first look, and the reference for all later
    // combinations. Comparing with one fixed reference also catches a slow drift that comparing
    // neighbouring steps could let through.
    std::optional<SidebarPlaces> first;
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        // Starts at the window's minimum width, where the headers have least room, with close
        // steps just above it.
        for (const int width : { 900, 940, 1000, 1100, 1280, 1600 }) {
            window->resize(width, 600);
            for (const auto& page : pages) {
                window->select(page.page);
                settleEvents();
                const std::string where = std::string(page.state) + " at " + std::to_string(width);
                // A page whose contents need more room could hold the window wider than asked. The
                // checks below would then pass at a width other than the one they name, so the
                // test stops here.
                ASSERT_EQ(window->width(), width) << where;
                const SidebarPlaces places = sidebarPlaces();
                if (!first)
                    first = places;
                // The height is 600 throughout, so the whole rectangle can be compared, not just
                // the width.
                EXPECT_EQ(places.column, first->column) << where << ": the sidebar is " << places.column.width() << " wide, not "
                                                        << first->column.width();
                EXPECT_TRUE(places.rows == first->rows) << where << ": the sidebar's rows moved";
                // The findings are joined into one string that must be empty, so a failure prints
                // the colliding widgets by class and object name.
                for (QWidget* header : headers())
                    EXPECT_EQ(overlaps(header).join(QStringLiteral("; ")).toStdString(), "") << where;
                if (width == 900)
                    saveScreenshot(window.get(), QStringLiteral("main-window"),
                        QStringLiteral("%1-smallest").arg(QLatin1String(page.state)), look);
            }
        }
    }
    // All columns were compared with the first one, so checking the width here once covers every
    // page, width and look.
    EXPECT_EQ(first->column.width(), 230);
}

// The alert settings popup of a server's toolbar opens on the window, also
// when it grows as alerts are switched on in it.
TEST_F(MainWindowPagesTest, TheAlertSettingsPopupStaysOnTheWindow)
{
    // A local copy with alerts off. It reaches the model only through updateServer, at the start
    // of each size.
    Server quiet = fleet.healthy;
    quiet.alertsEnabled = false;
    for (const QSize size : { QSize(900, 600), QSize(1280, 800) }) {
        // Needed in each round: the previous size ended with this server's alerts switched on in
        // the popup. Without the reset, the click below would switch them off and the settings
        // would be hidden.
        fixture.model().updateServer(quiet);
        window->resize(size);
        for (const Server& server : { fleet.critical, quiet }) {
            window->select(SidebarSelection::ofServer(server.id));
            settleEvents();
            // Fetched after the selection, because the toolbar's items belong to the page shown.
            auto* toolbar = qobject_cast<DetailToolbar*>(window->toolbarItems());
            ASSERT_NE(toolbar, nullptr);
            toolbar->alertsButton()->click();
            settleEvents();
            QFrame* popup = toolbar->alertsPopup();
            ASSERT_NE(popup, nullptr);
            ASSERT_TRUE(popup->isVisible());
            // The popup grows while it is open here, so a position that was right for the small
            // popup must still fit the tall one.
            if (!server.alertsEnabled) {
                toolbar->alertsPanel()->alertsSwitch()->click();
                settleEvents();
                ASSERT_TRUE(toolbar->alertsPanel()->settings()->isVisible());
            }
            // Both are windows of their own, so both geometries are in screen coordinates. The
            // window's geometry leaves out its frame: the popup must stay within the content area,
            // not merely under the title bar.
            EXPECT_TRUE(window->geometry().contains(popup->geometry()))
                << server.name.toStdString() << " at " << size.width() << ": " << popup->geometry().x() << ","
                << popup->geometry().y() << " " << popup->width() << "x" << popup->height() << " on "
                << window->geometry().x() << "," << window->geometry().y() << " " << window->width() << "x"
                << window->height();
            popup->close();
            settleEvents();
        }
    }
}

// The alert settings popup takes the height of what it shows: switching
// alerts off leaves the alerts row alone, as tall as the popup opened that
// way, and switching them on again brings the full height back; it stays on
// the window each time. Its edge reads at 3:1 against its own fill and
// against the page under it in every look, without a compositor's shadow.
TEST_F(MainWindowPagesTest, TheAlertSettingsPopupFollowsItsContentAndShowsItsEdge)
{
    window->resize(1100, 700);
    window->select(SidebarSelection::ofServer(fleet.critical.id));
    settleEvents();
    auto* toolbar = qobject_cast<DetailToolbar*>(window->toolbarItems());
    ASSERT_NE(toolbar, nullptr);
    // An ASSERT needs a function that returns void, so the lambda only EXPECTs and each caller
    // asserts on the pointer before using it.
    const auto open = [&] {
        toolbar->alertsButton()->click();
        settleEvents();
        QFrame* popup = toolbar->alertsPopup();
        EXPECT_TRUE(popup && popup->isVisible());
        return popup;
    };
    const auto describe = [](const QWidget* popup) {
        return std::to_string(popup->x()) + "," + std::to_string(popup->y()) + " " + std::to_string(popup->width())
            + "x" + std::to_string(popup->height());
    };

    QFrame* popup = open();
    ASSERT_NE(popup, nullptr);
    // The size with alerts on, the measure for both the shrinking and the return to full height.
    const QSize full = popup->size();
    toolbar->alertsPanel()->alertsSwitch()->click();
    settleEvents();
    ASSERT_FALSE(toolbar->alertsPanel()->settings()->isVisible());
    const QSize switchedOff = popup->size();
    // A popup that merely hid the settings and kept their space would still pass the visibility
    // check above, but not this one.
    EXPECT_LT(switchedOff.height(), full.height() / 2) << describe(popup);
    EXPECT_TRUE(window->geometry().contains(popup->geometry())) << describe(popup);
    popup->close();
    settleEvents();

    // The second way to the small size: opened with alerts already off instead of shrunk while
    // open. Both must give the same size.
    popup = open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->size(), switchedOff) << "opened with alerts off: " << describe(popup);
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        const QImage shot = saveScreenshot(popup, QStringLiteral("alerts-popover"), QStringLiteral("alerts-off"), look);
        const QImage page = window->grab().toImage();
        // Halfway down the left side, column 0 is the edge itself and clear of the corners; four
        // pixels further in lies the fill.
        const QPoint middleLeft(0, shot.height() / 2);
        const QColor edge = shot.pixelColor(middleLeft);
        const QColor fill = shot.pixelColor(middleLeft + QPoint(4, 0));
        // One pixel left of the popup, carried through screen coordinates into the main window.
        // The grab draws only the main window, so no popup or shadow is mixed into this colour.
        const QPoint outside = window->mapFromGlobal(popup->mapToGlobal(middleLeft)) - QPoint(1, 0);
        // The grab is addressed in device pixels: at a ratio of 2, the point (300, 200) is found
        // at (600, 400).
        const QColor under = page.pixelColor(outside * page.devicePixelRatio());
        EXPECT_GE(contrastRatio(edge, fill), 3.0) << lookName(look).toStdString() << ": " << edge.name().toStdString()
                                                  << " on " << fill.name().toStdString();
        EXPECT_GE(contrastRatio(edge, under), 3.0) << lookName(look).toStdString() << ": " << edge.name().toStdString()
                                                   << " beside " << under.name().toStdString();
    }
    // The full size was measured in the light look, so the comparison below is made in it too.
    showInLook(fixture.model(), Look::light);

    toolbar->alertsPanel()->alertsSwitch()->click();
    settleEvents();
    EXPECT_EQ(popup->size(), full) << describe(popup);
    EXPECT_TRUE(window->geometry().contains(popup->geometry())) << describe(popup);
    saveScreenshots(fixture.model(), popup, QStringLiteral("alerts-popover"), QStringLiteral("alerts-on"));
    popup->close();
    settleEvents();
}
