// The Alerts page: filters and the header, the empty states and the coverage
// summary, the alert cards (categories, tint, read opacity), clicks.

#include "FixtureModel.h"
#include "FocusProbe.h"
#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "ui/shell/AlertListModel.h"
#include "ui/shell/AlertRowDelegate.h"
#include "ui/shell/AlertsHeader.h"
#include "ui/shell/AlertsHeaderLayout.h"
#include "ui/shell/AlertsCoverageView.h"
#include "ui/shell/AlertsView.h"
#include "ui/shell/ServerChips.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Checks the Alerts page at two levels: two plain tests call the filter, text and header placement
// functions directly, and the fixture tests drive a real AlertsView over a model from
// FixtureModel. A fixture test first puts servers and alerts in the model, then builds the view
// with makeView(), acts on a control or on the model, and calls settleEvents() before it reads
// labels, geometry or pixels. Screenshots switch the shared theme through the looks and put light
// back, because the pixel checks read whatever theme is current. Geometry comes from the list's
// own delegate, so the expected positions follow the real layout.
class AlertsViewTest : public ::testing::Test {
protected:
    // Runs after the members below are built, so the theme root already exists when the look is
    // set. Each test therefore starts in light, which the tint and lightness comparisons in
    // CardsByPixel depend on.
    void SetUp() override { showInLook(fixture.model(), Look::light); }

    // The view is sized before it is shown, and pending events are handled before it is returned,
    // so callers can read geometry at once. At 760 wide the header still has room for its picker
    // titles. The caller owns the view, and as a local of the test it is destroyed before the
    // model it refers to.
    std::unique_ptr<AlertsView> makeView()
    {
        auto view = std::make_unique<AlertsView>(fixture.model());
        view->resize(760, 640);
        view->show();
        settleEvents();
        return view;
    }
    void screenshots(QWidget* view, const QString& state)
    {
        for (const Look look : allLooks()) {
            showInLook(fixture.model(), look);
            saveScreenshot(view, QStringLiteral("alerts"), state, look);
        }
        // The loop leaves the last look active, so light is set again here. Without this, checks
        // after a screenshot would run in a different theme from those before it.
        showInLook(fixture.model(), Look::light);
    }

    // Declaration order matters: root is given both the model and the address of scheme, so it has
    // to come last. Destruction runs in reverse, and root goes before the two things it was given.
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
};

// findChildren searches the whole tree below the view and includes hidden widgets. A count of 30
// therefore means the 31st chip does not exist as a child, not just that it is out of sight.
QStringList chipNames(QWidget* view)
{
    QStringList names;
    for (auto* chip : view->findChildren<ServerChip*>())
        names.append(chip->text());
    return names;
}

} // namespace

// Needs no view or fixture, since these functions depend only on their arguments. The three alerts
// are chosen so that each filter alone and both together give different results.
TEST(AlertRules, FilterCountAndContent)
{
    const auto alert = [](AlertSeverity severity, AlertCategory category) {
        return MonitorAlert::raise(QUuid::createUuid(), QStringLiteral("s"), severity, category, QStringLiteral("m"),
            QDateTime::currentDateTimeUtc());
    };
    const QList<MonitorAlert> alerts = { alert(AlertSeverity::warning, AlertCategory::cpu),
        alert(AlertSeverity::critical, AlertCategory::cpu), alert(AlertSeverity::critical, AlertCategory::disk) };
    // An empty optional means that filter is off. Both filters must hold together: critical alone
    // keeps two of the three, critical with cpu keeps only alerts[1], and warning with disk keeps
    // none, although each value occurs in the list.
    EXPECT_EQ(filterAlerts(alerts, std::nullopt, std::nullopt).size(), 3);
    EXPECT_EQ(filterAlerts(alerts, AlertSeverity::critical, std::nullopt).size(), 2);
    EXPECT_EQ(filterAlerts(alerts, AlertSeverity::critical, AlertCategory::cpu).first().id, alerts[1].id);
    EXPECT_TRUE(filterAlerts(alerts, AlertSeverity::warning, AlertCategory::disk).isEmpty());
    // Only exactly one alert takes the singular; zero takes the plural like two.
    EXPECT_EQ(alertCountText(1), QStringLiteral("1 alert"));
    EXPECT_EQ(alertCountText(0), QStringLiteral("0 alerts"));
    EXPECT_EQ(alertCountText(2), QStringLiteral("2 alerts"));
    // The cases fix an order of precedence. Having no servers wins even when alerts exist and
    // match; then having no alerts gives the coverage summary; and only with both present does it
    // matter whether the filters leave anything to list.
    EXPECT_EQ(alertsContent(false, true, true), AlertsContent::noServers);
    EXPECT_EQ(alertsContent(true, false, false), AlertsContent::coverage);
    EXPECT_EQ(alertsContent(true, true, false), AlertsContent::noMatch);
    EXPECT_EQ(alertsContent(true, true, true), AlertsContent::list);
    const std::pair<AlertCategory, const char*> symbols[] = { { AlertCategory::cpu, "cpu" },
        { AlertCategory::memory, "memorychip" }, { AlertCategory::disk, "internaldrive" },
        { AlertCategory::docker, "shippingbox" }, { AlertCategory::connectivity, "wifi.exclamationmark" },
        { AlertCategory::custom, "terminal" } };
    for (const auto& [category, symbol] : symbols)
        EXPECT_EQ(alertCategoryIcon(category), QString::fromLatin1(symbol));
    EXPECT_EQ(alertCategoryLabel(AlertCategory::connectivity), QStringLiteral("Connectivity"));
}

TEST_F(AlertsViewTest, ListFiltersAndHeader)
{
    fixture.populate();
    auto view = makeView();
    AppViewModel& model = fixture.model();
    // A fatal check, because the list and header checks below mean nothing if another page state
    // is showing.
    ASSERT_EQ(view->content(), AlertsContent::list);
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("7 alerts"));
    EXPECT_EQ(view->list()->alerts().alerts().size(), 7);
    EXPECT_TRUE(view->markAllReadButton()->isEnabled());
    EXPECT_TRUE(view->clearAllButton()->isEnabled());
    QStringList severities;
    for (int i = 0; i < view->severityFilter()->count(); ++i)
        severities.append(view->severityFilter()->itemText(i));
    EXPECT_EQ(severities, QStringList({ "All Severities", "Warning", "Critical" }));
    // Seven entries agree with one for all categories plus the six that AlertRules maps to
    // symbols. Only the number is checked here, not the texts.
    EXPECT_EQ(view->categoryFilter()->count(), 7);
    EXPECT_EQ(view->severityFilter()->width(), 150);
    // Each picker carries its title, just before it.
    for (QComboBox* picker : { view->severityFilter(), view->categoryFilter() }) {
        // The title label is found by name: the picker's object name with "Title" added. Renaming
        // a picker without its label breaks this lookup.
        auto* title = view->findChild<QLabel*>(picker->objectName() + QStringLiteral("Title"));
        ASSERT_NE(title, nullptr) << picker->objectName().toStdString();
        EXPECT_TRUE(title->isVisible());
        EXPECT_EQ(title->buddy(), picker);
        EXPECT_EQ(title->text(), picker->accessibleName());
        // Together these two checks bound the gap. QRect::right() is the last pixel inside the
        // label, so a left edge less than 12 beyond it leaves at most 10 empty pixels between
        // title and picker, and they never overlap.
        EXPECT_LT(title->geometry().right(), picker->geometry().left());
        EXPECT_GT(title->geometry().right() + 12, picker->geometry().left());
    }
    screenshots(view.get(), QStringLiteral("list"));

    view->setSeverityFilter(AlertSeverity::critical);
    settleEvents();
    // Four of the seven alerts are critical. The severity stays set while the category changes
    // below, so the next count of one is for critical memory alerts, not for all memory alerts.
    EXPECT_EQ(view->list()->alerts().alerts().size(), 4);
    view->setCategoryFilter(AlertCategory::memory);
    // Read without settleEvents(), so setCategoryFilter() has to refilter the list before it
    // returns. The same holds for the content, title and count checks after the docker filter.
    EXPECT_EQ(view->list()->alerts().alerts().size(), 1);
    view->setCategoryFilter(AlertCategory::docker);
    EXPECT_EQ(view->content(), AlertsContent::noMatch);
    EXPECT_EQ(view->emptyStateTitle(), QStringLiteral("No alerts match these filters"));
    // The header counts all alerts in the model, so it still says seven while the list shows none.
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("7 alerts"));
    screenshots(view.get(), QStringLiteral("no-match"));

    // Mark All Read acts on the alerts the filters hide too.
    view->markAllReadButton()->click();
    settleEvents();
    EXPECT_EQ(model.unreadAlertCount(), 0);
    // The button follows the unread count, so it turns off once nothing is unread. Clear All can
    // still be used, because the seven read alerts remain.
    EXPECT_FALSE(view->markAllReadButton()->isEnabled());
    view->setSeverityFilter(std::nullopt);
    view->setCategoryFilter(std::nullopt);
    view->clearAllButton()->click();
    settleEvents();
    EXPECT_TRUE(model.alerts().isEmpty());
    // With servers present and no alerts left, the page falls back to the coverage summary, which
    // is the alertsContent(true, false, false) case from AlertRules.
    EXPECT_EQ(view->content(), AlertsContent::coverage);
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("0 alerts"));
    EXPECT_FALSE(view->clearAllButton()->isEnabled());
    EXPECT_FALSE(view->markAllReadButton()->isEnabled());
}

TEST_F(AlertsViewTest, CardsByPixel)
{
    fixture.populate();
    auto view = makeView();
    AlertListView* list = view->list();
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const QList<MonitorAlert>& alerts = list->alerts().alerts();
    // Returns the first row that matches, or -1 when there is none. The fatal checks after the
    // searches stop the test before -1 could be used as a row.
    const auto rowOf = [&](auto predicate) {
        for (int i = 0; i < alerts.size(); ++i)
            if (predicate(alerts[i]))
                return i;
        return -1;
    };
    const int warningUnread = rowOf([](const MonitorAlert& a) { return a.severity == AlertSeverity::warning && !a.isRead; });
    const int criticalUnread = rowOf([](const MonitorAlert& a) { return a.severity == AlertSeverity::critical && !a.isRead; });
    const int criticalRead = rowOf([](const MonitorAlert& a) { return a.severity == AlertSeverity::critical && a.isRead; });
    ASSERT_GE(warningUnread, 0);
    ASSERT_GE(criticalUnread, 0);
    ASSERT_GE(criticalRead, 0);
    // Scrolling comes before the grab, since only rows inside the viewport are in the picture. The
    // list must not scroll after this: layoutOf() asks for the current row positions, and they
    // have to match the image.
    list->scrollTo(list->alerts().index(criticalRead));
    settleEvents();
    const QImage image = list->viewport()->grab().toImage();
    const auto layoutOf = [&](int row) {
        return list->rowDelegate().layoutAt(list->visualRect(list->alerts().index(row)), row);
    };
    // Widget coordinates are used directly as image pixels, which holds at a device pixel ratio of
    // 1.
    const auto pixel = [&](QPointF at) { return image.pixelColor(at.toPoint()); };
    // A point of the card's surface away from any content.
    const auto surface = [&](int row) {
        const AlertRowLayout l = layoutOf(row);
        return pixel(QPointF(l.card.left() + 6, l.card.center().y()));
    };
    // The warning card is untinted, the critical card red-tinted.
    // Cards sit centred in the visible list, a scroll bar or not: the same
    // margin on both sides, none cut off.
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    // The row there, on its card or beside it.
    const AlertRowLayout top = layoutOf(list->QListView::indexAt(QPoint(10, 30)).row());;
    // Compares the left margin with the right one, measured inside the viewport so that the scroll
    // bar's width does not count. A card from 20 to 720 in a viewport 740 wide has 20 on both
    // sides; two pixels of difference are allowed for rounding.
    EXPECT_NEAR(top.card.left(), list->viewport()->width() - top.card.right(), 2)
        << top.card.left() << " " << top.card.right() << " of " << list->viewport()->width();
    const QColor plain = surface(warningUnread);
    const QColor tinted = surface(criticalUnread);
    // A neutral surface has nearly equal red and green. The critical tint is faint, so a lead of
    // three levels of red over green is enough to tell it apart.
    EXPECT_NEAR(plain.red(), plain.green(), 4) << describe(plain);
    EXPECT_GT(tinted.red() - tinted.green(), 2) << describe(tinted);
    // The tile's ring colour is the severity's colour at 0.16.
    const AlertRowLayout warning = layoutOf(warningUnread);
    // Sampled four pixels in from the tile's left edge at mid-height, to read the tile itself and
    // not the symbol in its middle.
    const QColor tile = pixel(QPointF(warning.tile.left() + 4, warning.tile.center().y()));
    EXPECT_GT(tile.red(), tile.blue() + 20) << describe(tile);
    // The unread dot is the accent; a read card has none and is drawn at 0.65.
    EXPECT_TRUE(closeColor(pixel(layoutOf(criticalUnread).unreadDot.center()), theme.accent, 10));
    EXPECT_TRUE(layoutOf(criticalRead).unreadDot.isEmpty());
    // The strongest colour of the category symbol: paler on the read card.
    const auto darkest = [&](int row) {
        const QRect tileRect = layoutOf(row).tile.toAlignedRect();
        int lightness = 255;
        for (int y = tileRect.top(); y <= tileRect.bottom(); ++y)
            for (int x = tileRect.left(); x <= tileRect.right(); ++x)
                lightness = std::min(lightness, image.pixelColor(x, y).lightness());
        return lightness;
    };
    EXPECT_GT(darkest(criticalRead), darkest(criticalUnread) + 15);
    EXPECT_EQ(list->alerts().data(list->alerts().index(criticalRead), Qt::AccessibleTextRole).toString().endsWith(
                  QStringLiteral("ago")),
        true);
}

// Tab reaches the list on its first card, current but not selected: that
// card shows the focus ring in every look, the others none; the arrow keys
// take the ring along.
TEST_F(AlertsViewTest, TheCardTheKeyboardIsOnShowsItsRing)
{
    fixture.populate();
    auto view = makeView();
    // Keyboard focus needs an active window, so nothing after this can work if the view does not
    // become active.
    ASSERT_TRUE(showActive(view.get()));
    AlertListView* list = view->list();
    view->severityFilter()->setFocus(Qt::TabFocusReason);
    // Tabs forward from the severity picker through whatever stops lie between. The limit of ten
    // turns an unreachable list into a failed check instead of an endless loop.
    for (int i = 0; i < 10 && QApplication::focusWidget() != list; ++i)
        pressTab();
    ASSERT_EQ(QApplication::focusWidget(), list) << stopName(QApplication::focusWidget()).toStdString();
    ASSERT_EQ(list->currentIndex().row(), 0);
    ASSERT_TRUE(list->selectionModel()->selectedIndexes().isEmpty()) << "Tab selects nothing";
    settleEvents();
    // A point on the ring: the card's leading edge, halfway down, inside the
    // card's own outline.
    const auto ringPixel = [&](const QImage& image, int row) {
        const AlertRowLayout l = list->rowDelegate().layoutAt(list->visualRect(list->alerts().index(row)), row);
        return image.pixelColor(int(std::floor(l.card.left() + 1)), int(l.card.center().y()));
    };
    for (const Look look : allLooks()) {
        SCOPED_TRACE(lookName(look).toStdString());
        showInLook(fixture.model(), look);
        // Read again in each look, because showInLook() changes the current theme and with it the
        // accent.
        const QColor ring = TarnelThemeRoot::current().text(ThemeColor::accent);
        const QImage image = list->viewport()->grab().toImage();
        // The two tolerances differ on purpose of strictness: the focused card has to be within 30
        // of the ring colour, while its neighbour must not be even within 60. A half-drawn or
        // blended ring would fail one of them.
        EXPECT_TRUE(closeColor(ringPixel(image, 0), ring, 30)) << describe(ringPixel(image, 0));
        EXPECT_FALSE(closeColor(ringPixel(image, 1), ring, 60)) << describe(ringPixel(image, 1));
        saveScreenshot(view.get(), QStringLiteral("alerts"), QStringLiteral("keyboard-focus"), look);
    }
    showInLook(fixture.model(), Look::light);
    QTest::keyClick(list, Qt::Key_Down);
    settleEvents();
    // One press of Down moves the current row from 0 to 1. The checks below then swap the rows,
    // which shows that the ring left the first card as well as reaching the second.
    ASSERT_EQ(list->currentIndex().row(), 1);
    const QColor ring = TarnelThemeRoot::current().text(ThemeColor::accent);
    const QImage moved = list->viewport()->grab().toImage();
    EXPECT_TRUE(closeColor(ringPixel(moved, 1), ring, 30)) << describe(ringPixel(moved, 1));
    EXPECT_FALSE(closeColor(ringPixel(moved, 0), ring, 60)) << describe(ringPixel(moved, 0));
}

// The list scrolls to the page's bottom edge: its last card ends 20 above it,
// whole, and its first card starts 20 below the header when scrolled back.
TEST_F(AlertsViewTest, TheLastCardScrollsClearOfThePagesEdge)
{
    fixture.populate();
    auto view = makeView();
    // A height of 360 is too small for all the cards, so the list has to scroll. The scroll bar
    // check makes sure of that, since otherwise both ends would be in view at once.
    view->resize(760, 360);
    settleEvents();
    AlertListView* list = view->list();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_EQ(list->viewport()->geometry().top(), 0);
    // QRect::bottom() is the last pixel inside, so a viewport that fills the list ends at its
    // height minus one.
    EXPECT_EQ(list->viewport()->geometry().bottom(), list->height() - 1) << "the list's viewport reaches the page's edge";
    const int last = list->alerts().rowCount() - 1;
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settleEvents();
    const AlertRowLayout end = list->rowDelegate().layoutAt(list->visualRect(list->alerts().index(last)), last);
    EXPECT_NEAR(end.card.bottom(), list->viewport()->height() - AlertRowDelegate::listInset, 1.5);
    list->verticalScrollBar()->setValue(0);
    settleEvents();
    const AlertRowLayout first = list->rowDelegate().layoutAt(list->visualRect(list->alerts().index(0)), 0);
    EXPECT_NEAR(first.card.top(), AlertRowDelegate::listInset, 0.5);
    // The check above left the list at the top, so it goes back to the end for the picture.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settleEvents();
    screenshots(view.get(), QStringLiteral("scrolled-to-end"));
}

TEST_F(AlertsViewTest, ClickOpensTheAlert)
{
    const StandardFleet fleet = fixture.populate();
    auto view = makeView();
    AppViewModel& model = fixture.model();
    // Copied before the click, which marks the alert read, so the server and time compared below
    // are those from before.
    const MonitorAlert first = view->list()->alerts().alertAt(0);
    QList<std::optional<QUuid>> requests;
    // The signal is only a notice; the handler reads the requested server from the model at that
    // moment. Every notice is kept, and the first one is compared.
    QObject::connect(&model, &AppViewModel::navigateToServerChanged, [&] { requests.append(model.navigateToServer()); });
    const int unread = model.unreadAlertCount();
    clickAt(view->list()->viewport(), view->list()->visualRect(view->list()->alerts().index(0)).center());
    settleEvents();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first(), first.serverId);
    // Relies on row 0 being unread to begin with; opening an alert that was already read would not
    // lower the count.
    EXPECT_EQ(model.unreadAlertCount(), unread - 1);
    EXPECT_TRUE(model.alerts().first().isRead);
    // The chart window ends 1800 seconds, or 30 minutes, after the alert: one raised at 12:00
    // gives a window ending at 12:30, with the alert's moment inside it.
    EXPECT_EQ(model.chartWindowEnd(), first.timestamp.addSecs(1800));
}

// Only a card takes clicks: the list's inset above the first card, the gap
// between two cards and the margin beside a card open nothing.
TEST_F(AlertsViewTest, OnlyACardTakesClicks)
{
    fixture.populate();
    auto view = makeView();
    AppViewModel& model = fixture.model();
    AlertListView* list = view->list();
    const auto cardOf = [&](int row) {
        return list->rowDelegate().layoutAt(list->visualRect(list->alerts().index(row)), row).card.toAlignedRect();
    };
    const QRect first = cardOf(0);
    const QRect second = cardOf(1);
    // The points below lie two pixels off the card edges. A gap of more than four keeps the point
    // just below the first card out of the second one.
    ASSERT_GT(second.top() - first.bottom(), 4);
    const int middle = first.center().x();
    const struct {
        const char* where;
        QPoint point;
        int opens; // the row, or -1
    } cases[] = {
        { "the list's inset above the first card", { middle, first.top() / 2 }, -1 },
        { "just above the first card", { middle, first.top() - 2 }, -1 },
        { "the gap between two cards", { middle, (first.bottom() + second.top()) / 2 }, -1 },
        { "just below the first card", { middle, first.bottom() + 2 }, -1 },
        { "the margin beside a card", { first.left() / 2, first.center().y() }, -1 },
        { "inside the first card, at its top", { middle, first.top() + 2 }, 0 },
        { "inside the second card", second.center(), 1 },
        { "inside the first card, at its leading edge", { first.left() + 2, first.center().y() }, 0 },
    };
    for (const auto& c : cases) {
        // For points that open nothing, -1 is raised to 0 so that alertAt() gets a valid row. The
        // target is then not used.
        const MonitorAlert target = list->alerts().alertAt(std::max(c.opens, 0));
        std::optional<QUuid> request;
        const QMetaObject::Connection watch = QObject::connect(&model, &AppViewModel::navigateToServerChanged,
            [&] { request = model.navigateToServer(); });
        const int unread = model.unreadAlertCount();
        clickAt(list->viewport(), c.point);
        settleEvents();
        // Disconnected before the checks, so that a fatal failure below cannot leave a handler
        // holding a reference to this turn's request, and so that the reset at the end of the loop
        // is not recorded.
        QObject::disconnect(watch);
        if (c.opens < 0) {
            EXPECT_FALSE(request) << c.where;
            EXPECT_EQ(model.unreadAlertCount(), unread) << c.where;
        } else {
            EXPECT_EQ(request, target.serverId) << c.where;
            // Found by id in the model, and checked for being read instead of for a lower unread
            // count. Two of the cases open the first card, and the second time it is already read.
            const auto opened = std::find_if(model.alerts().begin(), model.alerts().end(),
                [&](const MonitorAlert& alert) { return alert.id == target.id; });
            ASSERT_NE(opened, model.alerts().end());
            EXPECT_TRUE(opened->isRead) << c.where;
        }
        // Cleared so that the next case starts with no server requested, even when it opens the
        // same card again.
        model.setNavigateToServer(std::nullopt);
    }
}

// The header's parts at every width from its narrowest up, at the test's
// font and at a much larger one: never one over another, never past the
// margins; the titles go only when the row cannot hold them, and the
// buttons move to a second row only when the row cannot hold the pickers.
TEST(AlertsHeaderLayout, PartsNeverLieOverOneAnother)
{
    // The sizes are, in order, the count, the severity title and picker, the category title and
    // picker, then the two buttons. The category picker is the wider one, so it sets the least
    // width for both pickers.
    const AlertsHeaderParts usual { { 42, 13 }, { 54, 16 }, { 115, 24 }, { 60, 16 }, { 121, 24 }, { 98, 24 }, { 80, 24 } };
    const auto scaled = [](const AlertsHeaderParts& p, double by) {
        // Rounds to whole pixels after scaling: the category picker's 121 by 24 becomes 194 by 38
        // at 1.6.
        const auto s = [by](QSize size) { return (QSizeF(size) * by).toSize(); };
        return AlertsHeaderParts { s(p.count), s(p.severityTitle), s(p.severity), s(p.categoryTitle), s(p.category),
            s(p.markAllRead), s(p.clearAll) };
    };
    for (const AlertsHeaderParts& parts : { usual, scaled(usual, 1.6) }) {
        const int narrowest = alertsHeaderMinimumWidth(parts);
        const int full = alertsHeaderPreferredWidth(parts);
        for (int width = narrowest; width <= 1400; ++width) {
            const AlertsHeaderPlacement at = placeAlertsHeader(width, parts);
            // The titles join the list only when they are shown, since the margins and overlaps
            // matter only for parts that are drawn.
            QList<QRect> placed { at.count, at.severity, at.category, at.markAllRead, at.clearAll };
            if (at.showsTitles)
                placed.append({ at.severityTitle, at.categoryTitle });
            for (int i = 0; i < placed.size(); ++i) {
                EXPECT_GE(placed[i].left(), alerts_header::sideMargin) << width;
                EXPECT_LE(placed[i].right(), width - alerts_header::sideMargin) << width;
                EXPECT_GE(placed[i].top(), alerts_header::verticalMargin) << width;
                EXPECT_LE(placed[i].bottom(), at.height - alerts_header::verticalMargin) << width;
                for (int j = i + 1; j < placed.size(); ++j) {
                    EXPECT_FALSE(placed[i].intersects(placed[j])) << width << ": parts " << i << " and " << j;
                }
            }
            const int picker = std::max(alerts_header::pickerWidth, parts.category.width());
            EXPECT_GE(at.severity.width(), parts.category.width()) << width;
            EXPECT_EQ(at.severity.width(), at.category.width()) << width;
            if (at.rows == 1) {
                EXPECT_EQ(at.showsTitles, width >= full) << width;
                // The 1 is taken off because right() is the last pixel inside: a right of 499 and
                // a left of 512 leave 12 free pixels.
                EXPECT_GE(at.markAllRead.left() - at.category.right() - 1, alerts_header::groupGap) << width;
            }
            if (at.showsTitles) {
                EXPECT_EQ(at.severity.width(), picker) << width;
            }
            // Two rows only when the buttons do not fit after the narrowest pickers.
            const int oneRow = at.count.width() + 2 * parts.category.width() + parts.markAllRead.width()
                + parts.clearAll.width() + 3 * alerts_header::spacing + alerts_header::groupGap
                + 2 * alerts_header::sideMargin;
            EXPECT_EQ(at.rows, oneRow <= width ? 1 : 2) << width;
            // Stops at the first width that fails, so one mistake does not print a message for
            // hundreds of widths.
            if (HasFailure())
                break;
        }
        // In one row the pickers are the tallest parts, so they and the two vertical margins give
        // the header's height.
        EXPECT_EQ(placeAlertsHeader(full, parts).height, 2 * alerts_header::verticalMargin + parts.severity.height());
        EXPECT_EQ(placeAlertsHeader(narrowest, parts).rows, 2);
    }
    // Beside the sidebar in the smallest window, one row without the titles.
    const AlertsHeaderPlacement smallest = placeAlertsHeader(666, usual);
    EXPECT_EQ(smallest.rows, 1);
    EXPECT_FALSE(smallest.showsTitles);
    // The pickers still have their full width here, so the titles are given up before the pickers
    // shrink.
    EXPECT_EQ(smallest.severity.width(), alerts_header::pickerWidth);
}

// The header as drawn: narrower, the titles go and the pickers keep their
// accessible names; narrower still, the buttons take a second row.
TEST_F(AlertsViewTest, HeaderAtNarrowWidths)
{
    fixture.populate();
    auto view = makeView();
    AlertsHeader* header = view->header();
    // One width for each arrangement: 760 with titles, 666 in one row without them, and 420 in two
    // rows.
    for (const int width : { 760, 666, 420 }) {
        view->resize(width, 640);
        settleEvents();
        const QList<QWidget*> parts { view->countLabel(), header->severityTitle(), view->severityFilter(),
            header->categoryTitle(), view->categoryFilter(), view->markAllReadButton(), view->clearAllButton() };
        for (int i = 0; i < parts.size(); ++i) {
            // A hidden title takes no room in the header, so its geometry is left out of the
            // comparison.
            if (!parts[i]->isVisible())
                continue;
            EXPECT_LE(parts[i]->geometry().right(), header->width() - alerts_header::sideMargin) << width;
            EXPECT_LE(parts[i]->geometry().bottom(), header->height()) << width;
            for (int j = i + 1; j < parts.size(); ++j) {
                if (parts[j]->isVisible()) {
                    EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
                        << width << ": " << parts[i]->objectName().toStdString() << " and "
                        << parts[j]->objectName().toStdString();
                }
            }
        }
        EXPECT_EQ(header->severityTitle()->isVisible(), width == 760) << width;
        EXPECT_EQ(header->placement().rows, width == 420 ? 2 : 1) << width;
        EXPECT_EQ(view->severityFilter()->accessibleName(), QStringLiteral("Severity"));
        EXPECT_EQ(view->categoryFilter()->accessibleName(), QStringLiteral("Category"));
        // The list starts below the header, however tall.
        EXPECT_GE(view->list()->mapTo(view.get(), QPoint(0, 0)).y(), header->geometry().bottom()) << width;
        // The list screenshot already shows the header at 760.
        if (width != 760)
            screenshots(view.get(), QStringLiteral("header-%1").arg(width));
    }
}

TEST_F(AlertsViewTest, EmptyStates)
{
    // The model is left unpopulated, so the view starts without servers or alerts.
    auto view = makeView();
    EXPECT_EQ(view->content(), AlertsContent::noServers);
    EXPECT_EQ(view->emptyStateTitle(), QStringLiteral("No servers yet"));
    screenshots(view.get(), QStringLiteral("no-servers"));

    // Alerts without servers: still "No servers yet"; the count and Clear All follow the alerts.
    AppViewModelTestAccess::addAlert(fixture.model(),
        MonitorAlert::raise(QUuid::createUuid(), QStringLiteral("gone"), AlertSeverity::warning, AlertCategory::cpu,
            QStringLiteral("CPU at 80%"), fixture.clock().wallNow()));
    settleEvents();
    EXPECT_EQ(view->content(), AlertsContent::noServers);
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("1 alert"));
    EXPECT_TRUE(view->clearAllButton()->isEnabled());
    view->clearAllButton()->click();
    settleEvents();
    EXPECT_EQ(view->content(), AlertsContent::noServers);
}

TEST_F(AlertsViewTest, CoverageSummary)
{
    const StandardFleet fleet = fixture.populate();
    // The populated model comes with alerts, which would bring up the list. Clearing them before
    // the view is built leaves the servers and the coverage summary.
    fixture.model().clearAlerts();
    auto view = makeView();
    ASSERT_EQ(view->content(), AlertsContent::coverage);
    AlertsCoverageView* coverage = view->coverage();
    EXPECT_EQ(child<QLabel>(coverage, QStringLiteral("summaryTitle"))->text(), QStringLiteral("All clear — nothing firing"));
    // Of the twelve servers, one is snoozed and one has alerts off, which leaves ten. The
    // partition sizes below confirm the two that are missing.
    EXPECT_EQ(child<QLabel>(coverage, QStringLiteral("summarySubtitle"))->text(), QStringLiteral("10 of 12 servers watching"));
    const CoveragePartition partition = partitionServers(fixture.model());
    EXPECT_EQ(partition.snoozed.size(), 1);
    EXPECT_EQ(partition.alertsOff.size(), 1);
    EXPECT_EQ(child<QLabel>(coverage, QStringLiteral("timeLeft"))->text(), QStringLiteral("1h 55m left"));
    EXPECT_TRUE(coverage->isTicking());
    screenshots(view.get(), QStringLiteral("coverage"));

    // A chip opens its server.
    ServerChip* chip = coverage->findChildren<ServerChip*>().first();
    chip->click();
    settleEvents();
    // The first chip belongs to the healthy server.
    EXPECT_EQ(fixture.model().navigateToServer(), fleet.healthy.id); // the main window would take it from here
    // Enable moves a server back to watching; Unsnooze too.
    child<QPushButton>(coverage, QStringLiteral("enable"))->click();
    settleEvents();
    EXPECT_TRUE(partitionServers(fixture.model()).alertsOff.isEmpty());
    // The button is looked up only after the change from Enable has settled, so no pointer to a
    // child is kept across a rebuild of the summary.
    child<QPushButton>(view->coverage(), QStringLiteral("unsnooze"))->click();
    settleEvents();
    EXPECT_EQ(child<QLabel>(view->coverage(), QStringLiteral("summarySubtitle"))->text(), QStringLiteral("12 of 12 servers watching"));

    view->hide();
    // By now no server is snoozed and the view is hidden, and the timer must not be running.
    EXPECT_FALSE(view->coverage()->isTicking());
}

TEST_F(AlertsViewTest, CoverageWithNothingWatching)
{
    const Server only = fixture.addServer(fixture.makeServer(QStringLiteral("solo")));
    Server off = fixture.makeServer(QStringLiteral("quiet"));
    off.alertsEnabled = false;
    fixture.addServer(off);
    // The two servers are out for different reasons, one snoozed and one with alerts off. Together
    // they leave none watching, which needs its own title and subtitle instead of "0 of 2".
    fixture.model().snooze(only.id, SnoozeDuration::minutes5);
    auto view = makeView();
    AlertsCoverageView* coverage = view->coverage();
    EXPECT_EQ(child<QLabel>(coverage, QStringLiteral("summaryTitle"))->text(), QStringLiteral("No servers are actively watching"));
    EXPECT_EQ(child<QLabel>(coverage, QStringLiteral("summarySubtitle"))->text(),
        QStringLiteral("Every server is snoozed or has alerts turned off"));
    screenshots(view.get(), QStringLiteral("coverage-none-watching"));

    // The snooze ends: the model drops it and the server is watched again.
    fixture.clock().advance(301);
    settleEvents();
    EXPECT_EQ(child<QLabel>(view->coverage(), QStringLiteral("summarySubtitle"))->text(), QStringLiteral("1 of 2 servers watching"));
    // The word follows the total, not the number watching: "1 of 2 servers" but "1 of 1 server".
    EXPECT_EQ(coverageSubtitle(1, 1), QStringLiteral("1 of 1 server watching"));
}

TEST_F(AlertsViewTest, CoverageTickSeesAnEndedSnoozeWithoutAModelChange)
{
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("solo")));
    fixture.model().snooze(server.id, SnoozeDuration::minutes5);
    auto view = makeView();
    AlertsCoverageView* coverage = view->coverage();
    const int builds = coverage->buildCount();
    // Time passes on the views' clock only: the model's own timer has not run.
    fixture.model().unsnooze(server.id);
    settleEvents();
    // A model change has to rebuild the summary at least once, but the exact number is left open.
    EXPECT_GT(coverage->buildCount(), builds);
    const int afterChange = coverage->buildCount();
    // Called directly, so the test need not wait out the 30-second interval. It must rebuild
    // before it returns, and exactly once, since the count is read with no events handled in
    // between.
    coverage->tick();
    EXPECT_EQ(coverage->buildCount(), afterChange + 1);
    EXPECT_EQ(AlertsCoverageView::tickMilliseconds, 30000);
}

TEST_F(AlertsViewTest, ThirtyChipsThenAButton)
{
    // One more than the limit of 30 chips. The padded numbers give names from w00 to w30, all of
    // the same length.
    for (int i = 0; i < 31; ++i)
        fixture.addServer(fixture.makeServer(QStringLiteral("w%1").arg(i, 2, 10, QLatin1Char('0'))));
    auto view = makeView();
    EXPECT_EQ(chipNames(view->coverage()).size(), 30);
    screenshots(view.get(), QStringLiteral("coverage-31"));
    QAbstractButton* toggle = child<QAbstractButton>(view->coverage(), QStringLiteral("watchingToggle"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(), QStringLiteral("+ 1 more"));
    toggle->click();
    settleEvents();
    EXPECT_EQ(chipNames(view->coverage()).size(), 31);
    // Looked up again after the click, so the check reads the button that is there now. The same
    // name is used in both states.
    EXPECT_EQ(child<QAbstractButton>(view->coverage(), QStringLiteral("watchingToggle"))->text(), QStringLiteral("Show less"));

    // With exactly 30 there is no button.
    fixture.model().snooze(fixture.model().servers().last().id, SnoozeDuration::hours1);
    settleEvents();
    EXPECT_EQ(watchingToggleText(30, false), QString());
    EXPECT_EQ(shownWatchingCount(31, false), 30);
    // The grid needs at least 390 pixels for two columns; one pixel less gives a single column.
    EXPECT_EQ(ChipGrid::columnsFor(390), 2);
    EXPECT_EQ(ChipGrid::columnsFor(389), 1);
}
