/*
 * Takes a week of stored history through the model into a card, a deployment strip and a tooltip.
 * The history is loaded and computed once, then the widgets are rebuilt for each look around a
 * hover state that the strip sets and the card and the test read. A separate card is dragged at
 * the end to show that its pan callback reaches the model. That drag comes after the looks because
 * it moves the model's window.
 */
#include "views/ChartViewSupport.h"

#include "ui/charts/DeployMarkerStrip.h"
#include "ui/charts/DeployMarkerTooltip.h"
#include "ui/charts/data/ChartRecompute.h"

#include <QElapsedTimer>
#include <QVBoxLayout>

using namespace chartviews;

namespace {

DeploymentEvent deploymentAt(const Server& server, const QDateTime& at, const QString& repo, const QString& from,
    const QString& to)
{
    DeploymentEvent e;
    e.serverId = server.id;
    e.timestamp = at;
    e.imageRepo = repo;
    e.tagsFrom = { from };
    e.tagsTo = { to };
    // The container takes the last part of the repository path: "ghcr.io/acme/web" gives "web-1".
    e.containerNames = { repo.section(QLatin1Char('/'), -1) + QStringLiteral("-1") };
    return e;
}

} // namespace

class FixtureHistoryCard : public ChartViewTest {};

// The fixture's week of five-minute polls through
// the model's history and chart window into a CPU and memory card with a
// deployment strip: hovered, marked and panned.
TEST_F(FixtureHistoryCard, AWeekOfHistoryHoversShowsMarkersAndPans)
{
    const Server server = m_fixture.addServer(m_fixture.makeServer(QStringLiteral("web-1")));
    m_fixture.giveHistory(server.id);
    model().setSelectedTimeRange(TimeRange::sevenDays);
    model().openServerHistory(server);
    // The history arrives through the event loop, so the wait has to pump it. The 5 s limit turns
    // a load that never finishes into a failed size check below instead of a hang.
    QElapsedTimer waited;
    waited.start();
    while (model().statsHistory().value(server.id).isEmpty() && waited.elapsed() < 5000)
        settleEvents();
    const ServerChartData data = recomputeChartData(model(), server.id);
    // One poll every five minutes makes up to 7 * 24 * 12 = 2016 samples a week, so 500 points
    // mean that the line has been thinned.
    ASSERT_EQ(data.cpu.size(), 500);
    // Its six-hour pause is shorter than a 25th of the week: no recorded gap.
    EXPECT_TRUE(data.dataGaps.isEmpty());
    const ChartWindow window = chartWindowOf(model().chartTimeWindow());
    const QDateTime now = m_fixture.clock().wallNow();
    const QList<DeploymentEvent> events { deploymentAt(server, now.addDays(-5), QStringLiteral("ghcr.io/acme/web"), "1.4.1", "1.4.2"),
        deploymentAt(server, now.addDays(-2).addSecs(-7200), QStringLiteral("ghcr.io/acme/worker"), "2.0.0", "2.1.0"),
        deploymentAt(server, now.addSecs(-3 * 3600), QStringLiteral("ghcr.io/acme/web"), "1.4.2", "1.5.0") };

    for (Look look : allLooks()) {
        const TarnelTheme& theme = inLook(look);
        QWidget column;
        column.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        DeployHoverState hover;
        auto* card = new TimeSeriesChartView(model());
        TimeSeriesChartInputs inputs;
        inputs.title = QStringLiteral("CPU & Memory");
        inputs.unit = QStringLiteral("%");
        inputs.yRange = ValueRange { 0, 100 };
        inputs.timeWindow = window;
        inputs.dataGaps = data.dataGaps;
        // Memory shares the 0 to 100 axis with CPU, so it is drawn as a percentage of 8000: a used
        // value of 2000 becomes 25.
        QList<ChartPoint> memoryPercent;
        for (const ChartPoint& p : data.memUsed)
            memoryPercent.append({ p.date, p.value / 8000 * 100 });
        inputs.series = { ChartSeries { QStringLiteral("CPU"), theme.chart.cpu, data.cpu, {}, data.rawSegments.value(QStringLiteral("cpu")) },
            ChartSeries { QStringLiteral("Memory"), theme.chart.memoryUsed, memoryPercent, {}, std::nullopt } };
        inputs.onPan = [this](double seconds) { model().panChartWindow(seconds); };
        card->setInputs(inputs);
        card->setDeployHover(&hover);
        auto* strip = new DeployMarkerStrip(&hover, &column);
        strip->setMarkers(events, window, {});
        layout->addWidget(card);
        layout->addWidget(strip);
        layout->addSpacing(130);
        auto* tooltip = new DeployMarkerTooltip(&column);
        tooltip->hide();
        // With no margins or spacing in the layout, this leaves 18 px for the strip between the
        // card and the 130 px kept free for the tooltip.
        column.resize(640, card->sizeHint().height() + 18 + 130);
        saveScreenshot(&column, QStringLiteral("chart-fixture-week"), QStringLiteral("plain"), look);

        const QRectF plot = card->layoutNow().plot;
        sendMouse(card, QEvent::MouseMove, plot.topLeft() + QPointF(plot.width() * 0.45, 30), Qt::NoButton);
        ASSERT_TRUE(card->hoverLocation());
        saveScreenshot(&column, QStringLiteral("chart-fixture-week"), QStringLiteral("hover"), look);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(card, &leave);

        ASSERT_EQ(strip->markers().size(), 3);
        const QPointF dot = strip->dotCentre(strip->markers()[1]);
        sendMouse(strip, QEvent::MouseMove, dot, Qt::NoButton);
        ASSERT_TRUE(hover.event());
        EXPECT_EQ(hover.event()->imageRepo, QStringLiteral("ghcr.io/acme/worker"));
        // The age is counted from the fixture's clock, so it does not depend on the day of the
        // run: the middle event is 50 hours old and must read as two days. The event is set before
        // the move, which uses the tooltip's width.
        tooltip->setEvent(*hover.event(), double(now.toSecsSinceEpoch()));
        tooltip->move(int(std::min(dot.x() - 20, column.width() - tooltip->width() - 4.0)), int(*hover.anchorY()) + 18);
        tooltip->show();
        const QImage marked = saveScreenshot(&column, QStringLiteral("chart-fixture-week"), QStringLiteral("marker"), look);
        int guide = 0;
        // The strip starts at the column's left edge, so the dot's x also finds the guide line in
        // the picture of the whole column.
        for (int y = int(plot.top()) + 2; y < int(plot.bottom()) - 2; ++y)
            guide += near(marked.pixelColor(int(dot.x()), y), theme.color(ThemeColor::accent), 90);
        EXPECT_GT(guide, 5) << lookName(look).toStdString();
        EXPECT_EQ(tooltip->lines()[1].left(9), QStringLiteral("2 days ag"));
    }

    // A drag of a quarter of the plot to the right moves the model's window a
    // quarter of a week into the past.
    TimeSeriesChartView card(model());
    TimeSeriesChartInputs inputs;
    inputs.timeWindow = window;
    inputs.series = { ChartSeries { QStringLiteral("CPU"), Qt::blue, data.cpu, {}, std::nullopt } };
    inputs.onPan = [this](double seconds) { model().panChartWindow(seconds); };
    card.setInputs(inputs);
    card.resize(476, card.sizeHint().height());
    render(&card);
    const QPointF start = card.layoutNow().plot.topLeft() + QPointF(50, 40);
    sendMouse(&card, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // The first 10 px are enough to start a drag. No turn of the event loop passes between the
    // moves, so the release hands over the full 100 px: a quarter of the 400-px plot, or 151200 s.
    for (double dx : { 10.0, 60.0, 100.0 })
        sendMouse(&card, QEvent::MouseMove, start + QPointF(dx, 0), Qt::LeftButton);
    sendMouse(&card, QEvent::MouseButtonRelease, start + QPointF(100, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(model().chartWindowEnd());
    EXPECT_NEAR(double(now.msecsTo(*model().chartWindowEnd())) / 1000.0, -604800.0 / 4, 0.01);
}
