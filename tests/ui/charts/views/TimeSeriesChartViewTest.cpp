/*
 * Exercises a single chart card in two ways: by comparing pixels of its rendered image with theme
 * colours or with an earlier render, and by sending it input and reading its state, callbacks and
 * accessible texts. The pixel positions come from the card's own layout and a mapping rebuilt from
 * its inputs, so they are valid for the size the card has at that moment. Pans asked for by moves
 * or wheel events are gathered until the event loop turns or the button is released, which is why
 * the tests process events before counting callbacks.
 */
#include "views/ChartViewSupport.h"

#include "ui/charts/ChartSpokenTexts.h"
#include "ui/charts/DeployMarkerStrip.h"
#include "ui/charts/DeployMarkerTooltip.h"
#include "ui/charts/data/ChartAxes.h"
#include "ui/charts/data/ChartGeometry.h"
#include "ui/charts/data/ChartHover.h"

#include "model/PerfProbe.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace chartviews;

namespace {

// 476 px wide: a 400-px plot.
constexpr int cardWidth = 476;

// Counts the matching pixels in one column of the image, from top up to but not including bottom.
// A count of 0 shows that no line of that colour crosses the column.
int countNear(const QImage& image, int x, int top, int bottom, const QColor& color, int tolerance = 40)
{
    int count = 0;
    for (int y = top; y < bottom; ++y)
        count += near(image.pixelColor(x, y), color, tolerance);
    return count;
}

// Searches a square around the point, 3 by 3 pixels at the default radius, so that rounding to
// whole pixels or a blended edge does not hide a thin line.
bool anyNear(const QImage& image, QPointF at, const QColor& color, int radius = 1)
{
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dy = -radius; dy <= radius; ++dy)
            if (near(image.pixelColor(int(at.x()) + dx, int(at.y()) + dy), color))
                return true;
    return false;
}

} // namespace

class ChartCard : public ChartViewTest {
protected:

    // Builds a card that is sized but not yet shown; the caller owns it. The height comes from the
    // size hint, asked for once the inputs are set. The default width gives the 400-px plot that
    // the pixel distances in these tests count on.
    std::unique_ptr<TimeSeriesChartView> card(const TimeSeriesChartInputs& inputs, int width = cardWidth)
    {
        auto view = std::make_unique<TimeSeriesChartView>(model());
        view->setInputs(inputs);
        view->resize(width, view->sizeHint().height());
        return view;
    }

    // Rebuilds the mapping from the card's present layout and inputs, so call it after the last
    // resize. Its results count from the plot's top left corner, and callers add that corner: in
    // an hour's window on a 400-px plot, t0 + 900 gives x = 100.
    static ChartMapping mappingOf(const TimeSeriesChartView& view)
    {
        const QRectF plot = view.layoutNow().plot;
        return ChartMapping(view.inputs().timeWindow, effectiveYRange(view.inputs().yRange, view.inputs().series),
            plot.width(), plot.height());
    }

};

TEST_F(ChartCard, LinesLeaveRecordedGapsEmpty)
{
    for (Look look : allLooks()) {
        const TarnelTheme theme = inLook(look);
        const ServerChartData data = hourWithPause();
        auto view = card(cpuCard(data, theme));
        const QImage image = saveScreenshot(view.get(), QStringLiteral("chart-card"), QStringLiteral("line"), look);
        const QRectF plot = view->layoutNow().plot;
        const ChartMapping mapping = mappingOf(*view);
        const QColor blue = theme.color(ThemeColor::blue);
        // The pause must be recorded as a gap, or the empty column checked below would say nothing
        // about how gaps are drawn.
        ASSERT_EQ(data.dataGaps.size(), 1);

        // The polls of minutes 0 to 10 are unbroken, so this point has line on both sides. At
        // minute 5 the value is 30 + 20 * sin(5 / 6), about 44.8, and x is about 33 px into the
        // plot.
        const ChartPoint fifth = data.cpu[5];
        EXPECT_TRUE(anyNear(image, plot.topLeft() + QPointF(mapping.x(fifth.date), mapping.dataY(fifth.value)), blue))
            << lookName(look).toStdString();
        // Half-way through the pause no line crosses.
        const int gapX = int(plot.left() + mapping.x(t0 + 17.5 * 60));
        EXPECT_EQ(countNear(image, gapX, int(plot.top()), int(plot.bottom()), blue), 0);
        // The surface outside the plot is the theme's.
        EXPECT_TRUE(near(image.pixelColor(4, int(plot.center().y())), theme.color(ThemeColor::chartSurface), 2));
    }
}

TEST_F(ChartCard, BandsShowTheirSpreadAndAverage)
{
    // Four averages of six hours each fill the day, with 50 as the average and 30 and 70 as the
    // extremes.
    const ChartWindow day { t0, t0 + 86400 };
    QList<ServerStats> samples;
    for (int i = 0; i < 4; ++i)
        samples.append(chartsamples::averaged(t0 + 21600.0 * i, 21600, 50, 30, 70));
    const ServerChartData data = ServerChartData::compute(samples, day);
    for (Look look : allLooks()) {
        const TarnelTheme theme = inLook(look);
        TimeSeriesChartInputs inputs = cpuCard(data, theme);
        // cpuCard sets the hour's window, which has to give way to the day the data were computed
        // for.
        inputs.timeWindow = day;
        auto view = card(inputs);
        const QImage image = saveScreenshot(view.get(), QStringLiteral("chart-card"), QStringLiteral("band"), look);
        const QRectF plot = view->layoutNow().plot;
        const ChartMapping mapping = mappingOf(*view);
        const QColor blue = theme.color(ThemeColor::blue);
        const QColor surface = theme.color(ThemeColor::chartSurface);
        // Inside the box, away from whisker and mark: tinted, not the line colour.
        const QPoint inBox = (plot.topLeft() + QPointF(mapping.x(t0 + 3600), mapping.dataY(60))).toPoint();
        // The fill may be faint, so a difference of more than 3 in one channel is enough to tell
        // it from the surface. The point is one hour in, about 17 px from the plot's left, at 60:
        // between the average and the upper extreme.
        EXPECT_FALSE(near(image.pixelColor(inBox), surface, 3)) << lookName(look).toStdString();
        EXPECT_FALSE(near(image.pixelColor(inBox), blue));
        // The average mark, antialiased over the band's fill.
        bool mark = false;
        // The mark may fall between two pixel rows, so the rows above and below count too, with a
        // wider tolerance for blended colour.
        for (int dy = -1; dy <= 1; ++dy)
            mark |= near(image.pixelColor((plot.topLeft() + QPointF(mapping.x(t0 + 3600), mapping.dataY(50) + dy)).toPoint()), blue, 70);
        EXPECT_TRUE(mark);
        // No line: the band stands alone.
        EXPECT_TRUE(data.rawSegments.value(QStringLiteral("cpu")).isEmpty());
    }
}

TEST_F(ChartCard, HoverShowsADashedCursorAndTheTooltip)
{
    for (Look look : allLooks()) {
        const TarnelTheme theme = inLook(look);
        auto view = card(cpuCard(hourWithPause(), theme));
        const QRectF plot = view->layoutNow().plot;
        // Taken before the pointer enters, so that a later difference in the cursor's column comes
        // from the hover and not from the grid or the CPU line.
        const QImage before = render(view.get());
        sendMouse(view.get(), QEvent::MouseMove, plot.topLeft() + QPointF(300, 10), Qt::NoButton);
        ASSERT_TRUE(view->hoverLocation());
        const QImage after = saveScreenshot(view.get(), QStringLiteral("chart-card"), QStringLiteral("hover"), look);
        // The cursor's column below the tooltip: dashes and gaps.
        const int x = int(plot.left() + 300);
        // Both counts are needed: a solid cursor would leave no clear pixels, and a missing one no
        // changed pixels.
        int dash = 0;
        int clear = 0;
        for (int y = int(plot.top() + 80); y < int(plot.bottom()) - 2; ++y) {
            const bool changed = after.pixelColor(x, y) != before.pixelColor(x, y);
            dash += changed;
            clear += !changed;
        }
        EXPECT_GT(dash, 5) << lookName(look).toStdString();
        EXPECT_GT(clear, 5);
        // The tooltip sits right of the pointer, its centre 40 px from the edge.
        int tooltip = 0;
        // The pointer is at 300 and the plot ends at 400, so the tooltip's centre is expected at
        // 360. The probed area of 40 by 30 px lies around it and holds 1200 pixels; more than half
        // must have the tooltip's background, which leaves room for its text.
        for (int x = 340; x < 380; ++x)
            for (int y = -5; y < 25; ++y)
                tooltip += near(after.pixelColor((plot.topLeft() + QPointF(x, y)).toPoint()), theme.color(ThemeColor::window), 2);
        EXPECT_GT(tooltip, 600);
    }
}

TEST_F(ChartCard, ZeroLengthWindowDrawsNothingInThePlot)
{
    TimeSeriesChartInputs inputs = cpuCard(hourWithPause(), inLook(Look::light));
    // Start and end are the same, so there is no time span to scale x by, although the series
    // still holds points.
    inputs.timeWindow = { t0, t0 };
    auto view = card(inputs);
    const QImage image = saveScreenshot(view.get(), QStringLiteral("chart-card"), QStringLiteral("zero-window"), Look::light);
    // One pixel is taken off each side to keep the plot's edge out of the count. Every second
    // pixel in both directions is compared exactly, without a tolerance.
    const QRect plot = view->layoutNow().plot.toRect().adjusted(1, 1, -1, -1);
    const QColor surface = inLook(Look::light).color(ThemeColor::chartSurface);
    int other = 0;
    for (int y = plot.top(); y < plot.bottom(); y += 2)
        for (int x = plot.left(); x < plot.right(); x += 2)
            other += image.pixelColor(x, y) != surface;
    EXPECT_EQ(other, 0);
}

TEST_F(ChartCard, OnePointIsADot)
{
    const TarnelTheme theme = inLook(Look::light);
    TimeSeriesChartInputs inputs = cpuCard(ServerChartData::compute({ chartsamples::raw(t0 + 1800, 50) }, hourWindow), theme);
    auto view = card(inputs);
    const QImage image = saveScreenshot(view.get(), QStringLiteral("chart-card"), QStringLiteral("one-point"), Look::light);
    // Half an hour into the hour is x = 200 on the 400-px plot. Colour there but not 4 px to the
    // right means a small dot and not a line.
    const QPointF centre = view->layoutNow().plot.topLeft() + QPointF(200, mappingOf(*view).dataY(50));
    EXPECT_TRUE(near(image.pixelColor(centre.toPoint()), theme.color(ThemeColor::blue), 60));
    EXPECT_FALSE(near(image.pixelColor((centre + QPointF(4, 0)).toPoint()), theme.color(ThemeColor::blue), 60));
}

TEST_F(ChartCard, LoadingWithoutDataShowsThePill)
{
    TimeSeriesChartInputs inputs = cpuCard(ServerChartData::empty(), inLook(Look::light));
    inputs.isLoading = true;
    auto view = card(inputs);
    const QImage loading = saveScreenshot(view.get(), QStringLiteral("chart-card"), QStringLiteral("loading"), Look::light);
    inputs.isLoading = false;
    view->setInputs(inputs);
    // Ends the fade-out at once; otherwise the idle picture could still hold part of the pill.
    view->finishAnimations();
    const QImage idle = render(view.get());
    // The 400-px plot begins at 60, so its middle is at 260, which is 22 px right of the middle of
    // the 476-px card. Both pictures have the same empty data, so differences along this row come
    // from the pill.
    const QPoint centre = (view->layoutNow().section.center() + QPointF(22, 0)).toPoint();
    int differing = 0;
    for (int x = centre.x() - 30; x < centre.x() + 30; ++x)
        differing += loading.pixelColor(x, centre.y()) != idle.pixelColor(x, centre.y());
    EXPECT_GT(differing, 10);
}

TEST_F(ChartCard, TheLoadingPillFadesInAndOut)
{
    TimeSeriesChartInputs inputs = cpuCard(ServerChartData::empty(), inLook(Look::light));
    auto view = card(inputs);
    view->show();
    // The animation needs a running event loop to advance, so this pumps events for the length of
    // the fade and a margin of 200 ms.
    const auto waitOutTheFade = [] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < int(loadingPillFadeSeconds * 1000) + 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    EXPECT_EQ(view->loadingPillOpacity(), 0.0);
    view->finishAnimations(); // a pill that never showed stays away
    EXPECT_EQ(view->loadingPillOpacity(), 0.0);

    inputs.isLoading = true;
    view->setInputs(inputs);
    // Read straight after the change, before the fade has had time to run: an opacity of 1 here
    // would mean that the pill jumped in.
    EXPECT_LT(view->loadingPillOpacity(), 1.0);
    waitOutTheFade();
    EXPECT_EQ(view->loadingPillOpacity(), 1.0);

    inputs.isLoading = false;
    view->setInputs(inputs);
    EXPECT_GT(view->loadingPillOpacity(), 0.0);
    waitOutTheFade();
    EXPECT_EQ(view->loadingPillOpacity(), 0.0);

    // Under Reduce Motion it comes and goes at once.
    m_root.setReduceMotion(true);
    inputs.isLoading = true;
    view->setInputs(inputs);
    EXPECT_EQ(view->loadingPillOpacity(), 1.0);
    m_root.setReduceMotion(false);
}

TEST_F(ChartCard, DragPansByTheShareOfThePlotOncePerTurnWhateverTheMoves)
{
    double total = 0;
    int calls = 0;
    TimeSeriesChartInputs inputs = cpuCard(hourWithPause(), inLook(Look::light));
    inputs.onPan = [&](double seconds) { total += seconds; ++calls; };
    auto view = card(inputs);
    const QPointF origin = view->layoutNow().plot.topLeft() + QPointF(100, 50);
    // Starts a hover first, so that its absence during the drag below means it was ended and not
    // that it never began.
    sendMouse(view.get(), QEvent::MouseMove, origin, Qt::NoButton);
    ASSERT_TRUE(view->hoverLocation());
    sendMouse(view.get(), QEvent::MouseButtonPress, origin, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseMove, origin + QPointF(3, 0), Qt::LeftButton); // under 5 px: no drag yet
    EXPECT_EQ(calls, 0);
    for (double dx : { 13.0, 50.0 })
        sendMouse(view.get(), QEvent::MouseMove, origin + QPointF(dx, 1), Qt::LeftButton);
    EXPECT_TRUE(view->isPanning());
    EXPECT_FALSE(view->hoverLocation()); // no cursor or tooltip while dragging
    EXPECT_EQ(calls, 0) << "moves of one turn wait for its end";
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    // The step back from 50 to 41.5 must not disturb the sum, since what counts is where the
    // pointer ends up.
    for (double dx : { 41.5, 100.0 })
        sendMouse(view.get(), QEvent::MouseMove, origin + QPointF(dx, 1), Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, origin + QPointF(100, 1), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(view->isPanning());
    // 100 px of the 400-px plot is a quarter of the hour, and dragging right goes back in time:
    // -900 s. The first 3 px, sent before the drag began, are included.
    EXPECT_NEAR(total, -900, 1e-9);
    EXPECT_EQ(calls, 2) << "the release pans by what was left";
    // Another turn must bring no third call: the release has already used up the pending pan.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

TEST_F(ChartCard, WheelMovesOfOneTurnPanOnce)
{
    std::vector<double> pans;
    TimeSeriesChartInputs inputs = cpuCard(hourWithPause(), inLook(Look::light));
    inputs.onPan = [&](double seconds) { pans.push_back(seconds); };
    auto view = card(inputs);
    const QPointF at = view->layoutNow().plot.center();
    // The horizontal parts add up to 10 + 15 - 5 = 20 px. The single vertical pixel in the second
    // event neither counts nor stops it from panning.
    for (QPoint delta : { QPoint(10, 0), QPoint(15, 1), QPoint(-5, 0) }) {
        QWheelEvent wheel(at, view->mapToGlobal(at), delta, {}, Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
        deliverWheel(view.get(), wheel);
        EXPECT_TRUE(wheel.isAccepted());
    }
    EXPECT_TRUE(pans.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(pans.size(), 1u);
    // Wheel distance is measured against the section's width, unlike a drag, which is measured
    // against the plot's.
    EXPECT_DOUBLE_EQ(pans[0], -(20.0 / view->layoutNow().section.width()) * 3600);
    // A line wheel's horizontal notch counts 4 px.
    QWheelEvent notch(at, view->mapToGlobal(at), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    deliverWheel(view.get(), notch);
    QCoreApplication::processEvents();
    ASSERT_EQ(pans.size(), 2u);
    EXPECT_DOUBLE_EQ(pans[1], -(4.0 / view->layoutNow().section.width()) * 3600);
}

TEST_F(ChartCard, VerticalWheelScrollsTheEnclosingArea)
{
    int pans = 0;
    TimeSeriesChartInputs inputs = cpuCard(hourWithPause(), inLook(Look::light));
    inputs.onPan = [&](double) { ++pans; };
    QScrollArea area;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* view = new TimeSeriesChartView(model());
    view->setInputs(inputs);
    layout->addWidget(view);
    // Makes the content far taller than the 300-px area, so that there is something to scroll.
    layout->addSpacing(2000);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(cardWidth + 30, 300);
    area.show();
    QCoreApplication::processEvents();
    const QPointF at = view->layoutNow().plot.center();
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The card has to leave a vertical wheel event unaccepted for it to reach the scroll area.
    // Sent through sendEvent it would stop at the card.
    deliverWheel(view, wheel);
    QCoreApplication::processEvents();
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
    EXPECT_EQ(pans, 0);
}

TEST_F(ChartCard, CardNarrowerThanItsGutterNeverPansOrHovers)
{
    int pans = 0;
    TimeSeriesChartInputs inputs = cpuCard(hourWithPause(), inLook(Look::light));
    inputs.onPan = [&](double seconds) {
        // Dividing by a plot width of zero could give an infinite distance, so a pan that did slip
        // through would also be caught here.
        EXPECT_TRUE(std::isfinite(seconds));
        ++pans;
    };
    auto view = card(inputs, 60);
    ASSERT_LE(view->layoutNow().plot.width(), 0);
    const QPointF at(30, view->layoutNow().section.center().y());
    sendMouse(view.get(), QEvent::MouseMove, at, Qt::NoButton);
    EXPECT_FALSE(view->hoverLocation());
    sendMouse(view.get(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // 20 px is well past the distance that starts a drag on a card of normal width.
    sendMouse(view.get(), QEvent::MouseMove, at + QPointF(20, 0), Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, at + QPointF(20, 0), Qt::NoButton, Qt::LeftButton);
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(30, 0), {}, Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    deliverWheel(view.get(), wheel);
    QCoreApplication::processEvents();
    render(view.get());
    EXPECT_EQ(pans, 0);
}

TEST_F(ChartCard, HoverKeepsSmallMovesAndEndsOnLeaving)
{
    auto view = card(cpuCard(hourWithPause(), inLook(Look::light)));
    const QPointF origin = view->layoutNow().plot.topLeft();
    sendMouse(view.get(), QEvent::MouseMove, origin + QPointF(100, 50), Qt::NoButton);
    sendMouse(view.get(), QEvent::MouseMove, origin + QPointF(102, 52), Qt::NoButton);
    // The second move is about 2.8 px from the first and is ignored, so the stored place stays.
    EXPECT_EQ(view->hoverLocation(), QPointF(100, 50));
    sendMouse(view.get(), QEvent::MouseMove, origin + QPointF(103, 50), Qt::NoButton);
    // The distance is measured from the stored place, not from the last pointer position: (103,
    // 50) is 3 px from (100, 50) but about 2.2 px from (102, 52). Slow movement therefore adds up
    // and is not lost.
    EXPECT_EQ(view->hoverLocation(), QPointF(103, 50));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.get(), &leave);
    EXPECT_FALSE(view->hoverLocation());
}

TEST_F(ChartCard, HideButtonOnlyWithOnHide)
{
    int hidden = 0;
    TimeSeriesChartInputs inputs = cpuCard(hourWithPause(), inLook(Look::light));
    auto view = card(inputs);
    // The card must be on screen first, since a child of a hidden widget never counts as visible
    // and the check would pass for the wrong reason.
    render(view.get());
    EXPECT_FALSE(view->hideButton()->isVisible());
    inputs.onHide = [&] { ++hidden; };
    view->setInputs(inputs);
    for (Look look : allLooks()) {
        inLook(look);
        saveScreenshot(view.get(), QStringLiteral("chart-card"), QStringLiteral("hide-button"), look);
    }
    EXPECT_TRUE(view->hideButton()->isVisible());
    EXPECT_FALSE(view->hideButton()->icon().isNull());
    EXPECT_EQ(view->hideButton()->toolTip(), QStringLiteral("Hide this chart"));
    view->hideButton()->click();
    EXPECT_EQ(hidden, 1);
}

TEST_F(ChartCard, InputsAndPaintsAreCountedByTheProbe)
{
    testing::internal::CaptureStderr();
    // The probe is shared by the whole process, so counts left by earlier tests are reported into
    // a capture that is thrown away.
    PerfProbe::shared().report(); // start from empty tables
    testing::internal::GetCapturedStderr();
    // Captured from the start: on a slow run the probe's own 5 s report may
    // print part of what is counted here.
    testing::internal::CaptureStderr();
    auto view = card(cpuCard(hourWithPause(), inLook(Look::light)));
    render(view.get());
    PerfProbe::shared().report();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("TimeSeriesChartView.body"), std::string::npos) << report;
    EXPECT_NE(report.find("TimeSeriesChartView.Canvas.draw"), std::string::npos) << report;
    // The space after the name matters: without it the search would also match
    // "TimeSeriesChartView.Canvas.draw", checked above.
    EXPECT_NE(report.find("TimeSeriesChartView.Canvas "), std::string::npos) << report;
}


// A screen reader finds each card as a chart named by its title and
// described by its window and latest values, or "no data", following every
// change of the inputs. (That the changes are sent as events is seen through
// the accessibility bus, in the startup tests.)
TEST_F(ChartCard, ReadsAsAChartNamedByItsTitleAndDescribedByItsLatestValues)
{
    const TimeSeriesChartInputs inputs = cpuCard(hourWithPause(), inLook(Look::light));
    auto view = card(inputs);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Chart);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("CPU"));
    // The last poll is at minute 60, where 30 + 20 * sin(10) is about 19.1.
    const QString latest = formatTooltipValue(inputs.series.first().data.last().value, QStringLiteral("%"));
    const QString described = face->text(QAccessible::Description);
    EXPECT_EQ(described, chartSummary(inputs, ChartDateText::shared()));
    EXPECT_TRUE(described.endsWith(QStringLiteral(": CPU ") + latest)) << described.toStdString();

    // The data gone from the window: "no data".
    TimeSeriesChartInputs empty = inputs;
    empty.series.first().data.clear();
    // The same accessible object is asked again after each change, which shows that it reads the
    // card's present inputs and keeps no copy of the first texts.
    view->setInputs(empty);
    EXPECT_TRUE(face->text(QAccessible::Description).endsWith(QStringLiteral(", no data")))
        << face->text(QAccessible::Description).toStdString();
    // A new title is a new name.
    empty.title = QStringLiteral("CPU Usage");
    view->setInputs(empty);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("CPU Usage"));
}
