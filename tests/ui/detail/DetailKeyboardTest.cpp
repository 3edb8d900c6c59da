// The detail view from the keyboard: Tab walks the page from the top down,
// rows that arrive with later samples included, and each control it reaches
// is scrolled into view clear of the floating status bar; focus coming back
// from a dialog does not move the page; container rows open and close from
// the keyboard; deployment markers are reached and read from it.

#include "DetailViewTestKit.h"

#include "FocusProbe.h"
#include "ModelTestAccess.h"
#include "ui/charts/DeployMarkerStrip.h"
#include "ui/charts/DeployMarkerTooltip.h"
#include "ui/detail/DeployTooltipMotion.h"
#include "ui/dashboard/StatusBar.h"

#include "ui/dashboard/RangeChipGroup.h"
#include "ui/detail/DockerContainerRow.h"
#include "ui/detail/DockerPanel.h"
#include "ui/dashboard/TimeRangeBar.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

using DetailKeyboardTest = DetailViewTest;

TEST_F(DetailKeyboardTest, TabWalksThePageFromTheTopDownClearOfTheStatusBar)
{
    const Server web = addServer(QStringLiteral("web-1"));
    answerHistoryLike(fixture);
    pollWith(fixture, web, CannedSample());
    open(web);
    // A live sample into the open history: disk rows and panels arrive now.
    fixture.clock().advance(30);
    pollWith(fixture, web, CannedSample());
    view->resize(900, 640);
    ASSERT_TRUE(showActive(view.get()));
    settleEvents();

    const QList<QWidget*> stops = tabStops(view.get());
    ASSERT_GE(stops.size(), 8) << stopNames(stops).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(stopName(stops.first()), QStringLiteral("rangeChips"));
    EXPECT_EQ(stopName(stops.last()), QStringLiteral("setUpDaemon"));
    int previous = -1;
    for (QWidget* stop : stops) {
        const int top = stop->mapTo(view->content(), QPoint(0, 0)).y();
        EXPECT_GE(top, previous) << stopName(stop).toStdString() << " in " << stopNames(stops).join(QLatin1Char(' ')).toStdString();
        previous = top;
    }

    // Down the page and back up: every control reached lies in view, above the bar.
    stops.first()->setFocus(Qt::TabFocusReason);
    settleEvents();
    const int barTop = view->statusBar()->geometry().top();
    ASSERT_TRUE(view->statusBar()->isVisible());
    const auto expectInView = [&](QWidget* reached) {
        const QRect shown(reached->mapTo(view.get(), QPoint(0, 0)), reached->size());
        EXPECT_GE(shown.top(), 0) << stopName(reached).toStdString();
        EXPECT_LE(shown.bottom(), barTop) << stopName(reached).toStdString() << " lies under the status bar";
    };
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget* reached = pressTab();
        ASSERT_EQ(reached, stops[i]) << stopName(reached).toStdString() << " instead of " << stopName(stops[i]).toStdString();
        settleEvents();
        expectInView(reached);
    }
    for (qsizetype i = stops.size() - 2; i >= 0; --i) {
        QWidget* reached = pressTab(true);
        ASSERT_EQ(reached, stops[i]) << stopName(reached).toStdString() << " instead of " << stopName(stops[i]).toStdString();
        settleEvents();
        expectInView(reached);
    }
}

// The focus coming back with the window (a dialog closed over it) leaves the
// page where the user scrolled it.
TEST_F(DetailKeyboardTest, ThePageStaysWhereItWasWhenTheFocusComesBack)
{
    const Server web = addServer(QStringLiteral("web-1"));
    answerHistoryLike(fixture);
    pollWith(fixture, web, CannedSample());
    open(web);
    view->resize(900, 640);
    ASSERT_TRUE(showActive(view.get()));
    settleEvents();
    QWidget* chips = view->timeRangeBar()->chips();
    chips->setFocus(Qt::TabFocusReason);
    settleEvents();
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);

    QDialog dialog(view.get());
    auto* field = new QLineEdit(&dialog);
    ASSERT_TRUE(showActive(&dialog));
    ASSERT_TRUE(field->hasFocus());
    dialog.close();
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(waitActive(view.get()));
    settleEvents();
    EXPECT_TRUE(chips->hasFocus());
    EXPECT_EQ(bar->value(), scrolled);
}

// Each container row is a Tab stop in the page's order, with its ring; Space
// or Enter opens and closes a running row as a click does, and leaves a row
// that does not run shut. What an open row holds follows it.
TEST_F(DetailKeyboardTest, ContainerRowsFromTheKeyboard)
{
    const Server web = addServer(QStringLiteral("web-1"));
    answerHistoryLike(fixture);
    CannedSample sample;
    sample.runningContainers = 2;
    sample.stoppedContainers = 1;
    pollWith(fixture, web, sample);
    open(web);
    view->resize(900, 640);
    ASSERT_TRUE(showActive(view.get()));
    settleEvents();

    const QList<DockerContainerRow*> rows = view->dockerPanel()->rows();
    ASSERT_EQ(rows.size(), 3);
    const QList<QWidget*> stops = tabStops(view.get());
    const qsizetype first = stops.indexOf(rows.first());
    ASSERT_GE(first, 1) << stopNames(stops).join(QLatin1Char(' ')).toStdString();
    stops[first - 1]->setFocus(Qt::TabFocusReason);
    for (DockerContainerRow* row : rows)
        ASSERT_EQ(pressTab(), row) << stopName(QApplication::focusWidget()).toStdString();
    pressTab(true);
    pressTab(true);
    ASSERT_TRUE(rows[0]->hasFocus());
    saveScreenshots(fixture.model(), rows[0]->parentWidget()->parentWidget(), QStringLiteral("server-detail"),
        QStringLiteral("docker-row-focused"));

    const struct {
        DockerContainerRow* row;
        Qt::Key key;
        bool expanded;
    } presses[] = {
        { rows[0], Qt::Key_Space, true },
        { rows[0], Qt::Key_Space, false },
        { rows[0], Qt::Key_Return, true },
        { rows[0], Qt::Key_Enter, false },
        { rows[2], Qt::Key_Space, false }, // exited
        { rows[2], Qt::Key_Return, false },
    };
    for (const auto& press : presses) {
        QTest::keyClick(press.row, press.key);
        EXPECT_EQ(press.row->isExpanded(), press.expanded)
            << press.row->container().name.toStdString() << " after key " << press.key;
    }

    QTest::keyClick(rows[0], Qt::Key_Space);
    settleEvents();
    ASSERT_NE(rows[0]->cpuChart(), nullptr);
    EXPECT_TRUE(rows[0]->hasFocus());
    // Whatever Tab stops at inside the open row comes between it and the next row.
    const QList<QWidget*> open = tabStops(view.get());
    for (qsizetype i = open.indexOf(rows[0]) + 1; open[i] != rows[1]; ++i)
        EXPECT_TRUE(rows[0]->isAncestorOf(open[i])) << stopName(open[i]).toStdString();
    EXPECT_EQ(pressTab(), rows[1]);
    pressTab(true);
    saveScreenshots(fixture.model(), rows[0]->parentWidget()->parentWidget(), QStringLiteral("server-detail"),
        QStringLiteral("docker-row-expanded"));
}

// Each chart's deployment marker strip is a Tab stop in the page's order.
// Tab comes in on the earliest marker and opens its tooltip card as the
// pointer does; Right moves to the next marker and the card follows; Tab on
// leaves the strip and the card closes.
TEST_F(DetailKeyboardTest, DeploymentMarkersFromTheKeyboard)
{
    const Server web = addServer(QStringLiteral("web-1"));
    answerHistoryLike(fixture);
    pollWith(fixture, web, CannedSample());
    open(web);
    const QDateTime now = fixture.clock().wallNow();
    AppViewModelTestAccess::setDeploymentEvents(fixture.model(), web.id,
        { { web.id, now.addSecs(-12 * 60), QStringLiteral("registry.example.com/team/svc-07"), { QStringLiteral("1.9.2") },
              { QStringLiteral("1.10.0") }, { QStringLiteral("svc-07") } },
            { web.id, now.addSecs(-40 * 60), QStringLiteral("registry.example.com/team/svc-03"),
                { QStringLiteral("2.0") }, { QStringLiteral("2.1") }, { QStringLiteral("svc-03") } } });
    view->resize(900, 640);
    ASSERT_TRUE(showActive(view.get()));
    settleEvents();

    const QList<QWidget*> stops = tabStops(view.get());
    for (const DetailSection section : { DetailSection::cpuChart, DetailSection::memoryChart, DetailSection::loadChart })
        EXPECT_TRUE(stops.contains(view->chartPanel(section)->strip())) << int(section);
    DeployMarkerStrip* strip = view->chartPanel(DetailSection::memoryChart)->strip();
    EXPECT_EQ(strip->accessibleName(), QStringLiteral("Deployments under Memory Usage"));
    const qsizetype at = stops.indexOf(strip);
    ASSERT_GE(at, 1) << stopNames(stops).join(QLatin1Char(' ')).toStdString();
    stops[at - 1]->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(pressTab(), strip) << stopName(QApplication::focusWidget()).toStdString();
    settleEvents();
    DeployTooltipMotion* motion = view->deployTooltipMotion();
    motion->finish();
    DeployMarkerTooltip* card = view->deployTooltip();
    ASSERT_TRUE(card->isVisible());
    EXPECT_TRUE(card->lines()[1].startsWith(QStringLiteral("40 min. ago"))) << card->lines()[1].toStdString();
    // Over the dot it describes, as on hover.
    const QPointF dot = strip->mapTo(view.get(), strip->dotCentre(strip->markerAtPlace(0)).toPoint());
    EXPECT_NEAR(card->geometry().left() + card->cardRect().center().x(), dot.x(), 1.5);

    QTest::keyClick(strip, Qt::Key_Right);
    motion->finish();
    EXPECT_TRUE(card->lines()[1].startsWith(QStringLiteral("12 min. ago"))) << card->lines()[1].toStdString();
    shoot(QStringLiteral("deployment-keyboard"));

    // Tab on: the next chart's strip, on its earliest marker, then past the
    // strips, and the card closes.
    ASSERT_TRUE(strip->hasFocus());
    auto* next = qobject_cast<DeployMarkerStrip*>(pressTab());
    ASSERT_EQ(next, view->chartPanel(DetailSection::loadChart)->strip());
    settleEvents();
    motion->finish();
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(card->lines()[1].startsWith(QStringLiteral("40 min. ago"))) << card->lines()[1].toStdString();
    while (qobject_cast<DeployMarkerStrip*>(QApplication::focusWidget()))
        pressTab();
    settleEvents();
    motion->finish();
    EXPECT_FALSE(card->isVisible());
}
