// The main window's pages with the program's own views, from the smallest
// window up, in every look: the sidebar keeps its width and its rows their
// places on every page, no header widget lies over another or past the
// window's edge, and the alert settings popup stays on the window.

#include "FixtureModel.h"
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

QRect inWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Visible widgets under `container` that lie over another one that is not
// their ancestor, or past the window's right edge.
QStringList overlaps(QWidget* container)
{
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
        if (a.right() >= windowWidth)
            found.append(name(shown[i]) + QStringLiteral(" runs past the window's edge"));
        for (int j = i + 1; j < shown.size(); ++j) {
            if (shown[i]->isAncestorOf(shown[j]) || shown[j]->isAncestorOf(shown[i]))
                continue;
            if (a.intersects(inWindow(shown[j])))
                found.append(name(shown[i]) + QStringLiteral(" lies over ") + name(shown[j]));
        }
    }
    return found;
}

struct SidebarPlaces {
    QRect column;
    QList<QRect> rows;
    bool operator==(const SidebarPlaces&) const = default;
};

class MainWindowPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        const QPoint origin = sidebar->viewport()->mapTo(window.get(), QPoint(0, 0));
        for (int row = 0; row < sidebar->rows().rowCount(); ++row)
            places.rows.append(sidebar->rowRect(row).translated(origin));
        return places;
    }

    // The widgets at the top of the page shown: the toolbar and the page's own header.
    QList<QWidget*> headers() const
    {
        QList<QWidget*> found { window->toolbar() };
        if (auto* alerts = qobject_cast<AlertsView*>(window->currentPage()))
            found.append(alerts->findChild<QWidget*>(QStringLiteral("alertsHeader")));
        if (auto* dashboard = qobject_cast<DashboardView*>(window->currentPage()))
            found.append(reinterpret_cast<QWidget*>(dashboard->summaryStrip()));
        if (auto* detail = qobject_cast<ServerDetailView*>(window->currentPage()))
            found.append({ detail->header(), reinterpret_cast<QWidget*>(detail->timeRangeBar()) });
        return found;
    }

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
    std::optional<SidebarPlaces> first;
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        for (const int width : { 900, 940, 1000, 1100, 1280, 1600 }) {
            window->resize(width, 600);
            for (const auto& page : pages) {
                window->select(page.page);
                settleEvents();
                const std::string where = std::string(page.state) + " at " + std::to_string(width);
                ASSERT_EQ(window->width(), width) << where;
                const SidebarPlaces places = sidebarPlaces();
                if (!first)
                    first = places;
                EXPECT_EQ(places.column, first->column) << where << ": the sidebar is " << places.column.width() << " wide, not "
                                                        << first->column.width();
                EXPECT_TRUE(places.rows == first->rows) << where << ": the sidebar's rows moved";
                for (QWidget* header : headers())
                    EXPECT_EQ(overlaps(header).join(QStringLiteral("; ")).toStdString(), "") << where;
                if (width == 900)
                    saveScreenshot(window.get(), QStringLiteral("main-window"),
                        QStringLiteral("%1-smallest").arg(QLatin1String(page.state)), look);
            }
        }
    }
    EXPECT_EQ(first->column.width(), 230);
}

// The alert settings popup of a server's toolbar opens on the window, also
// when it grows as alerts are switched on in it.
TEST_F(MainWindowPagesTest, TheAlertSettingsPopupStaysOnTheWindow)
{
    Server quiet = fleet.healthy;
    quiet.alertsEnabled = false;
    for (const QSize size : { QSize(900, 600), QSize(1280, 800) }) {
        fixture.model().updateServer(quiet);
        window->resize(size);
        for (const Server& server : { fleet.critical, quiet }) {
            window->select(SidebarSelection::ofServer(server.id));
            settleEvents();
            auto* toolbar = qobject_cast<DetailToolbar*>(window->toolbarItems());
            ASSERT_NE(toolbar, nullptr);
            toolbar->alertsButton()->click();
            settleEvents();
            QFrame* popup = toolbar->alertsPopup();
            ASSERT_NE(popup, nullptr);
            ASSERT_TRUE(popup->isVisible());
            if (!server.alertsEnabled) {
                toolbar->alertsPanel()->alertsSwitch()->click();
                settleEvents();
                ASSERT_TRUE(toolbar->alertsPanel()->settings()->isVisible());
            }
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
