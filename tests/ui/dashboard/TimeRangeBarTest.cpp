// The time range bar against the fixture model and its manual clock: the
// window moves of the chips, jumps and "Now", the controls' states, tints and
// tooltips, the chips' hit areas and highlight, the history reloads a jump
// starts (the newest wins even when an older one finishes last), and the bar
// as assistive technology reads it.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "support/RunTask.h"
#include "ui/dashboard/RangeChipGroup.h"
#include "ui/dashboard/TimeRangeBar.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

class TimeRangeBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        showInLook(fixture.model(), Look::light);
        server = fixture.addServer(fixture.makeServer(QStringLiteral("web-1")));
        bar = std::make_unique<TimeRangeBar>(fixture.model(), server.id);
        bar->resize(620, bar->sizeHint().height() + 10);
        bar->show();
        settleEvents();
    }
    void TearDown() override
    {
        bar.reset();
        root.setReduceMotion(false);
    }

    AppViewModel& model() { return fixture.model(); }
    QDateTime now() { return fixture.clock().wallNow(); }

    // Sets the window the way the model keeps it, and lets the bar follow.
    void window(TimeRange range, std::optional<qint64> endSecondsAgo)
    {
        model().setSelectedTimeRange(range);
        model().setChartWindowEnd(endSecondsAgo ? std::optional<QDateTime>(now().addSecs(-*endSecondsAgo)) : std::nullopt);
        settleEvents();
    }

    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    Server server;
    std::unique_ptr<TimeRangeBar> bar;
};

bool greenish(const QColor& c)
{
    return c.green() > c.red() && c.green() > c.blue();
}

bool bluish(const QColor& c)
{
    return c.blue() > c.red() && c.blue() > c.green();
}

} // namespace

TEST_F(TimeRangeBarTest, JumpsMoveTheModelsWindow)
{
    struct Case {
        const char* what;
        TimeRange range;
        std::optional<qint64> endAgo; // none: live
        bool forward;
        std::optional<qint64> expectedAgo;
    };
    const Case cases[] = {
        { "back from live with 24H", TimeRange::twentyFourHours, std::nullopt, false, 86400 },
        { "back again has no lower bound", TimeRange::thirtyDays, 2592000 * 3, false, 2592000 * 4 },
        { "forward past now goes live", TimeRange::oneHour, 1800, true, std::nullopt },
        { "forward and still panned", TimeRange::oneHour, 7200, true, 3600 },
        { "a new end 4 s before now is live", TimeRange::oneHour, 3604, true, std::nullopt },
        { "a new end 6 s before now is not", TimeRange::oneHour, 3606, true, 6 },
    };
    for (const Case& c : cases) {
        window(c.range, c.endAgo);
        (c.forward ? bar->forwardButton() : bar->backButton())->click();
        const std::optional<QDateTime> end = model().chartWindowEnd();
        ASSERT_EQ(end.has_value(), c.expectedAgo.has_value()) << c.what;
        if (end) {
            EXPECT_EQ(end->secsTo(now()), *c.expectedAgo) << c.what;
        }
        EXPECT_EQ(model().selectedTimeRange(), c.range) << c.what;
    }

    // "Now" goes live from any panned window.
    window(TimeRange::fourHours, 50000);
    bar->nowButton()->click();
    EXPECT_TRUE(model().isChartWindowLive());
    EXPECT_EQ(model().selectedTimeRange(), TimeRange::fourHours);
}

TEST_F(TimeRangeBarTest, ControlsFollowLiveAndPanned)
{
    window(TimeRange::twentyFourHours, std::nullopt);
    EXPECT_TRUE(bar->backButton()->isEnabled());
    EXPECT_FALSE(bar->forwardButton()->isEnabled());
    EXPECT_FALSE(bar->nowButton()->isEnabled());
    EXPECT_EQ(bar->nowButton()->toolTip(), QStringLiteral("Already at the latest data"));
    const QPoint face(4, bar->nowButton()->height() / 2);
    EXPECT_TRUE(greenish(renderedPixel(bar->nowButton(), face))) << describe(renderedPixel(bar->nowButton(), face));
    saveScreenshots(model(), bar.get(), QStringLiteral("time-range-bar"), QStringLiteral("live"));

    bar->backButton()->click();
    settleEvents();
    EXPECT_TRUE(bar->forwardButton()->isEnabled());
    EXPECT_TRUE(bar->nowButton()->isEnabled());
    EXPECT_EQ(bar->nowButton()->toolTip(), QStringLiteral("Snap to now"));
    EXPECT_TRUE(bluish(renderedPixel(bar->nowButton(), face))) << describe(renderedPixel(bar->nowButton(), face));
    EXPECT_EQ(bar->backButton()->toolTip(), QStringLiteral("Jump back 24H"));
    saveScreenshots(model(), bar.get(), QStringLiteral("time-range-bar"), QStringLiteral("panned"));

    window(TimeRange::sevenDays, 10);
    EXPECT_EQ(bar->backButton()->toolTip(), QStringLiteral("Jump back 7D"));
    EXPECT_EQ(bar->forwardButton()->toolTip(), QStringLiteral("Jump forward 7D"));
}

// Counts the paints of a widget and everything inside it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget)
    {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(TimeRangeBarTest, APanThatKeepsTheControlsRepaintsNothing)
{
    window(TimeRange::sevenDays, 3600);
    const PaintCounter counter(bar.get());
    for (qint64 end = 3000; end > 0; end -= 600)
        window(TimeRange::sevenDays, end);
    EXPECT_EQ(counter.paints, 0);

    // The controls still follow what does change.
    window(TimeRange::sevenDays, std::nullopt);
    EXPECT_GT(counter.paints, 0);
    EXPECT_FALSE(bar->nowButton()->isEnabled());
}

TEST_F(TimeRangeBarTest, AScreenshotShowsTheChipWhereItsMotionEnds)
{
    RangeChipGroup* chips = bar->chips();
    const QRectF seven = chips->chipLayout().rectOf(TimeRange::sevenDays);
    for (const Look look : allLooks()) {
        showInLook(model(), look);
        window(TimeRange::oneHour, std::nullopt);
        ASSERT_TRUE(waitForAnimations(bar.get()));
        window(TimeRange::sevenDays, std::nullopt);
        ASSERT_TRUE(chips->isMoving());
        const QImage image = saveScreenshot(bar.get(), QStringLiteral("time-range-bar"), QStringLiteral("seven-days"), look);
        EXPECT_FALSE(chips->isMoving());
        const QPoint inChip = chips->mapTo(bar.get(), QPoint(int(seven.left() + 4), int(seven.center().y())));
        const QColor shown = image.pixelColor(inChip * image.devicePixelRatio());
        EXPECT_TRUE(closeColor(shown, TarnelThemeRoot::current().color(ThemeColor::accentFill), 8)) << lookName(look).toStdString() << " " << describe(shown);
    }
    showInLook(model(), Look::light);
}

TEST_F(TimeRangeBarTest, ChipsSelectByTheirWholeCapsule)
{
    int queries = 0;
    fixture.setHistoryQuery([&](QUuid, QDateTime, QDateTime, int) {
        ++queries;
        return QtFuture::makeReadyFuture(QList<ServerStats>());
    });
    model().openServerHistory(server);
    settleEvents();
    queries = 0;

    RangeChipGroup* chips = bar->chips();
    const RangeChipLayout layout = chips->chipLayout();
    const QRectF twelve = layout.rectOf(TimeRange::twelveHours);
    window(TimeRange::oneHour, 7200);
    // Near the capsule's end, away from the label.
    clickAt(chips, QPoint(int(twelve.left() + 5), int(twelve.center().y())));
    EXPECT_EQ(model().selectedTimeRange(), TimeRange::twelveHours);
    EXPECT_TRUE(model().isChartWindowLive());
    EXPECT_TRUE(chips->isMoving());
    settleEvents();
    // A chip starts no history load itself.
    EXPECT_EQ(queries, 0);

    // The selected chip while panned: live, the same range.
    window(TimeRange::twelveHours, 7200);
    clickAt(chips, twelve.center().toPoint());
    EXPECT_TRUE(model().isChartWindowLive());
    EXPECT_EQ(model().selectedTimeRange(), TimeRange::twelveHours);

    // Between two chips: nothing.
    clickAt(chips, QPoint(int(twelve.right() + 1), int(twelve.center().y())));
    EXPECT_EQ(model().selectedTimeRange(), TimeRange::twelveHours);

    // With Reduce Motion the highlight jumps; a selected label is white on the accent.
    root.setReduceMotion(true);
    const QRectF seven = layout.rectOf(TimeRange::sevenDays);
    clickAt(chips, seven.center().toPoint());
    EXPECT_FALSE(chips->isMoving());
    EXPECT_EQ(chips->highlightRect(), seven);
    EXPECT_TRUE(closeColor(renderedPixel(chips, QPoint(int(seven.left() + 4), int(seven.center().y()))),
        TarnelThemeRoot::current().accent, 2));
}

TEST_F(TimeRangeBarTest, QuickJumpsApplyTheNewestWindow)
{
    QList<std::shared_ptr<QPromise<QList<ServerStats>>>> held;
    QList<std::pair<QDateTime, QDateTime>> windows;
    fixture.setHistoryQuery([&](QUuid, QDateTime from, QDateTime to, int) {
        windows.append({ from, to });
        auto promise = std::make_shared<QPromise<QList<ServerStats>>>();
        promise->start();
        held.append(promise);
        return promise->future();
    });
    const auto sampleAt = [&](const QDateTime& at) {
        ServerStats s;
        s.id = QUuid::createUuid();
        s.serverId = server.id;
        s.timestamp = at;
        return s;
    };
    const auto answer = [&](int query, const QDateTime& at) {
        held[query]->addResult(QList<ServerStats> { sampleAt(at) });
        held[query]->finish();
        settleEvents(10);
    };

    model().openServerHistory(server);
    settleEvents();
    ASSERT_EQ(held.size(), 1);
    answer(0, now().addSecs(-60));

    // Each jump starts its reload from the event loop, after the jump.
    bar->backButton()->click();
    EXPECT_EQ(held.size(), 1);
    settleEvents();
    ASSERT_EQ(held.size(), 2);
    bar->backButton()->click();
    settleEvents();
    ASSERT_EQ(held.size(), 3);
    EXPECT_EQ(windows[1].second.secsTo(now()), 3600);
    EXPECT_EQ(windows[2].second.secsTo(now()), 7200);
    EXPECT_TRUE(model().loadingHistory().contains(server.id));

    // The second finishes first, then the first: only the second is applied.
    const QDateTime second = now().addSecs(-7300);
    const QDateTime first = now().addSecs(-3700);
    answer(2, second);
    answer(1, first);
    QList<QDateTime> shown;
    for (const ServerStats& s : model().statsHistory().value(server.id))
        shown.append(s.timestamp);
    EXPECT_TRUE(shown.contains(second));
    EXPECT_FALSE(shown.contains(first));
    EXPECT_FALSE(model().loadingHistory().contains(server.id));
}

// A control that is disabled while it holds the focus ("Now" once clicked,
// "›" once at the latest data) hands the focus to one that stays enabled in
// the bar: passed on down the page instead, the page would scroll away to
// show whatever took it.
TEST_F(TimeRangeBarTest, AControlDisabledWithTheFocusKeepsItInTheBar)
{
    QScrollArea page;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* inPage = new TimeRangeBar(model(), server.id);
    column->addWidget(inPage);
    column->addSpacing(2000);
    column->addWidget(new QPushButton(QStringLiteral("Far below")));
    page.setWidget(content);
    page.setWidgetResizable(true);
    page.resize(640, 300);
    page.show();
    QApplication::setActiveWindow(&page);
    settleEvents();

    const std::array<QAbstractButton*, 2> pressedButtons { inPage->nowButton(), inPage->forwardButton() };
    for (QAbstractButton* pressed : pressedButtons) {
        window(TimeRange::oneHour, 1800);
        page.verticalScrollBar()->setValue(0);
        pressed->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(pressed->hasFocus());
        pressed->click();
        settleEvents();
        EXPECT_TRUE(model().isChartWindowLive());
        EXPECT_FALSE(pressed->isEnabled());
        EXPECT_TRUE(inPage->backButton()->hasFocus()) << pressed->objectName().toStdString();
        EXPECT_EQ(page.verticalScrollBar()->value(), 0) << pressed->objectName().toStdString();
    }
}

// Reached by Tab, the chips show the accent ring around their capsule, in
// every look; a click alone shows none.
TEST_F(TimeRangeBarTest, TheChipsShowTheKeyboardFocus)
{
    RangeChipGroup* chips = bar->chips();
    const QPoint edge(1, chips->height() / 2);
    chips->setFocus(Qt::MouseFocusReason);
    settleEvents();
    ASSERT_TRUE(chips->hasFocus());
    const QColor plain = renderedPixel(chips, edge);
    bar->setAttribute(Qt::WA_KeyboardFocusChange);
    chips->update();
    settleEvents();
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        const QColor ring = TarnelThemeRoot::current().text(ThemeColor::accent);
        EXPECT_TRUE(closeColor(renderedPixel(chips, edge), ring, 40))
            << lookName(look).toStdString() << " " << describe(renderedPixel(chips, edge));
        saveScreenshot(bar.get(), QStringLiteral("time-range-bar"), QStringLiteral("chips-focused"), look);
    }
    showInLook(fixture.model(), Look::light);
    EXPECT_FALSE(closeColor(plain, TarnelThemeRoot::current().text(ThemeColor::accent), 40)) << describe(plain);
}

// A screen reader finds the chips as a named group of radio buttons, one per
// range, the selected range checked; "Press" on a chip chooses its range as a
// click does. The other controls read by their names.
TEST_F(TimeRangeBarTest, AssistiveTechnologyReadsTheBar)
{
    RangeChipGroup* chips = bar->chips();
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(chips);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Time range"));
    const QStringList labels { "1H", "4H", "8H", "12H", "24H", "7D", "30D" };
    ASSERT_EQ(group->childCount(), labels.size());
    const auto checkedChips = [group] {
        QStringList checked;
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->state().checked)
                checked.append(group->child(i)->text(QAccessible::Name));
        return checked;
    };
    const RangeChipLayout layout = chips->chipLayout();
    for (int i = 0; i < group->childCount(); ++i) {
        QAccessibleInterface* chip = group->child(i);
        EXPECT_EQ(chip->role(), QAccessible::RadioButton);
        EXPECT_TRUE(chip->state().checkable);
        EXPECT_EQ(chip->text(QAccessible::Name), labels[i]);
        EXPECT_EQ(chip->parent(), group);
        EXPECT_EQ(group->indexOfChild(chip), i);
        const QRect place = layout.chips[i].rect.toAlignedRect();
        EXPECT_EQ(chip->rect(), QRect(chips->mapToGlobal(place.topLeft()), place.size())) << labels[i].toStdString();
        const QPoint inside = chips->mapToGlobal(place.center());
        EXPECT_EQ(group->childAt(inside.x(), inside.y()), chip) << labels[i].toStdString();
    }
    EXPECT_EQ(checkedChips(), QStringList { "1H" });

    // The model's range moves the check; a press chooses a range and goes live.
    window(TimeRange::twelveHours, 7200);
    EXPECT_EQ(checkedChips(), QStringList { "12H" });
    QAccessibleActionInterface* press = group->child(5)->actionInterface();
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->actionNames(), QStringList { QAccessibleActionInterface::pressAction() });
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model().selectedTimeRange(), TimeRange::sevenDays);
    EXPECT_TRUE(model().isChartWindowLive());
    EXPECT_EQ(checkedChips(), QStringList { "7D" });

    // With the focus on the chips, it is on the checked one.
    QApplication::setActiveWindow(bar.get());
    chips->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(chips->hasFocus());
    EXPECT_EQ(group->focusChild(), group->child(5));
    EXPECT_TRUE(group->child(5)->state().focused);

    struct Control {
        QWidget* widget;
        const char* name;
    };
    for (const Control& control : { Control { bar->backButton(), "Jump back" },
             Control { bar->forwardButton(), "Jump forward" }, Control { bar->nowButton(), "Now" } }) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(control.widget);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button) << control.name;
        EXPECT_EQ(button->text(QAccessible::Name), QString::fromUtf8(control.name));
    }
}
