// The server detail view over the fixture model: its sections in each state
// (with screenshots in every look), the header status on the manual clock,
// the metric sections' texts and toggles, the Docker pages and rows, and
// when chart data is recomputed and history loaded.

#include "DetailFixture.h"

#include "ModelTestAccess.h"
#include "support/RunTask.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/dashboard/BarGaugeView.h"
#include "ui/dashboard/MetricCard.h"
#include "ui/dashboard/StatusBar.h"
#include "ui/detail/DetailCharts.h"
#include "ui/detail/DetailHeader.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/detail/DockerContainerRow.h"
#include "ui/detail/DockerPanel.h"
#include "ui/detail/MetricSections.h"
#include "ui/detail/ServerDetailView.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ServerDetailViewTest : public ::testing::Test {
protected:
    Server addServer(const QString& name, double interval = 30)
    {
        Server s = fixture.makeServer(name);
        s.pollingInterval = interval;
        s = fixture.addServer(s);
        setDaemon(fixture, s, DalvernStatus::notInstalled());
        return s;
    }

    ServerDetailView* open(const Server& server)
    {
        view = std::make_unique<ServerDetailView>(fixture.model(), server);
        view->resize(900, 1400);
        view->show();
        settleEvents();
        return view.get();
    }

    QStringList sectionNames() const
    {
        QStringList names;
        for (const DetailSectionEntry& entry : view->sections())
            names.append(detailSectionName(entry.section) + (entry.mountPoint.isEmpty() ? QString() : QLatin1Char(':') + entry.mountPoint));
        return names;
    }

    QStringList cardLabels() const
    {
        QStringList labels;
        for (const MetricCard* card : view->metricGrid()->cards())
            labels.append(card->inputs().label + QLatin1Char('=') + card->inputs().value + QLatin1Char('|')
                + card->inputs().subline.value_or(QString()));
        return labels;
    }

    // The whole page, charts at rest.
    void shoot(const QString& state)
    {
        for (TimeSeriesChartView* chart : view->findChildren<TimeSeriesChartView*>())
            chart->finishAnimations();
        view->resize(900, view->content()->sizeHint().height());
        saveScreenshots(fixture.model(), view.get(), QStringLiteral("server-detail"), state);
    }

    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    std::unique_ptr<ServerDetailView> view;
};

} // namespace

TEST_F(ServerDetailViewTest, BeforeTheFirstSampleAndWithAConnectionError)
{
    const Server fresh = addServer(QStringLiteral("new-box"));
    open(fresh);
    EXPECT_EQ(sectionNames(),
        (QStringList { QStringLiteral("header"), QStringLiteral("timeRangeBar"), QStringLiteral("cpuChart"),
            QStringLiteral("memoryChart"), QStringLiteral("collecting"), QStringLiteral("daemonSection"), QStringLiteral("spacer") }));
    EXPECT_FALSE(view->statusBar()->isVisible());
    EXPECT_FALSE(view->metricGrid()->isVisible());
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Data stale"));
    EXPECT_FALSE(view->header()->updatedLine()->isVisible());
    shoot(QStringLiteral("collecting"));

    fixture.poll(fresh, std::nullopt); // the poll fails
    settleEvents();
    EXPECT_TRUE(sectionNames().contains(QStringLiteral("connectionError")));
    EXPECT_FALSE(sectionNames().contains(QStringLiteral("collecting")));
    EXPECT_TRUE(view->connectionErrorCard()->isVisible());
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Connection failed"));
    EXPECT_FALSE(view->connectionErrorCard()->findChild<QLabel*>(QStringLiteral("connectionErrorText"))->text().isEmpty());
    shoot(QStringLiteral("connection-error"));
}

TEST_F(ServerDetailViewTest, AHealthyServerShowsEverySection)
{
    const Server web = addServer(QStringLiteral("web-1"));
    pollWith(fixture, web, CannedSample());
    open(web);
    // A live sample into the open history brings the load chart.
    fixture.clock().advance(30);
    pollWith(fixture, web, CannedSample());
    settleEvents();
    EXPECT_EQ(sectionNames(),
        (QStringList { QStringLiteral("header"), QStringLiteral("metricGrid"), QStringLiteral("timeRangeBar"),
            QStringLiteral("cpuChart"), QStringLiteral("memoryChart"), QStringLiteral("loadChart"), QStringLiteral("diskChart:/"),
            QStringLiteral("diskChart:/boot"), QStringLiteral("diskChart:/data"), QStringLiteral("dockerPanel"),
            QStringLiteral("diskUsagePanel"), QStringLiteral("systemPanel"), QStringLiteral("daemonSection"),
            QStringLiteral("spacer") }));
    // /boot is not monitored by default: no card; its row shows the crossed bell.
    const QStringList cards = cardLabels();
    ASSERT_EQ(cards.size(), 5) << cards.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(cards[0], QStringLiteral("CPU=12.3%|4 cores"));
    EXPECT_TRUE(cards[1].startsWith(QStringLiteral("Memory=45.0%|1843MB / 4096MB")));
    EXPECT_TRUE(cards[2].startsWith(QStringLiteral("Disk /=")));
    EXPECT_TRUE(cards[3].startsWith(QStringLiteral("Disk /data=")));
    EXPECT_EQ(cards[4], QStringLiteral("Load Average=0.52|0.48   0.40"));
    DiskUsageRow* boot = view->diskUsagePanel()->row(QStringLiteral("/boot"));
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->bell()->symbol(), QStringLiteral("bell.slash"));
    EXPECT_EQ(boot->bell()->toolTip(), QStringLiteral("Enable disk alerts and show gauge"));
    EXPECT_EQ(view->diskUsagePanel()->rowCount(), 3);
    EXPECT_EQ(view->systemPanel()->load()->value(), QStringLiteral("0.52  0.48  0.40"));
    EXPECT_EQ(view->systemPanel()->pollInterval()->value(), QStringLiteral("30s"));
    EXPECT_TRUE(view->statusBar()->isVisible());
    EXPECT_EQ(view->statusBar()->inputs().load, QStringLiteral("0.52 \u00B7 0.48 \u00B7 0.40"));
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Online"));
    shoot(QStringLiteral("healthy"));

    // The bell of /boot adds its card; the chart button of / hides its panel.
    boot->bell()->click();
    settleEvents();
    EXPECT_TRUE(cardLabels().join(QLatin1Char(',')).contains(QStringLiteral("Disk /boot=")));
    view->diskUsagePanel()->row(QStringLiteral("/"))->chartButton()->click();
    settleEvents();
    EXPECT_FALSE(sectionNames().contains(QStringLiteral("diskChart:/")));
    EXPECT_EQ(view->diskUsagePanel()->row(QStringLiteral("/"))->chartButton()->toolTip(), QStringLiteral("Show chart"));
    EXPECT_EQ(view->diskUsagePanel()->rowCount(), 3) << "the row stays";
}

TEST_F(ServerDetailViewTest, HeaderStatusFollowsTheClock)
{
    const Server web = addServer(QStringLiteral("web-1"), 10);
    pollWith(fixture, web, CannedSample());
    open(web);
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Online"));
    fixture.clock().advance(15);
    view->header()->refresh(); // what the 15-second tick does
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Online"));
    fixture.clock().advance(1);
    view->header()->refresh();
    EXPECT_EQ(view->header()->status(), (HeaderStatus { QStringLiteral("Slow to update"), ThemeColor::orange, true }));
    EXPECT_EQ(view->header()->updatedLine()->color(), ThemeColor::orange);
    fixture.clock().advance(15);
    view->header()->refresh();
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Data stale"));
}

TEST_F(ServerDetailViewTest, DockerPagesAndRowsAcrossSamples)
{
    const Server web = addServer(QStringLiteral("web-1"));
    pollWith(fixture, web, CannedSample());
    open(web);
    DockerPanel* docker = view->dockerPanel();
    EXPECT_EQ(docker->rows().size(), 20);
    EXPECT_EQ(docker->rangeText(), QStringLiteral("1–20 of 45"));
    EXPECT_EQ(docker->pageText(), QStringLiteral("Page 1 of 3"));
    EXPECT_FALSE(docker->previousButton()->isEnabled());
    EXPECT_EQ(docker->rows().first()->container().name, QStringLiteral("svc-00"));
    EXPECT_EQ(docker->volumeRowCount(), 2);

    // Expansion survives a new sample.
    DockerContainerRow* first = docker->rows().first();
    first->toggleExpanded();
    EXPECT_TRUE(first->isExpanded());
    ASSERT_NE(first->cpuChart(), nullptr);
    fixture.clock().advance(30);
    CannedSample next;
    next.cpu = 20;
    pollWith(fixture, web, next);
    settleEvents();
    EXPECT_EQ(docker->rows().first(), first);
    EXPECT_TRUE(first->isExpanded());
    shoot(QStringLiteral("docker-expanded"));

    docker->nextButton()->click();
    docker->nextButton()->click();
    EXPECT_EQ(docker->rangeText(), QStringLiteral("41–45 of 45"));
    EXPECT_EQ(docker->rows().first()->container().state, ContainerState::exited);
    // Fewer containers: the last page that still exists.
    fixture.clock().advance(30);
    CannedSample fewer;
    fewer.runningContainers = 20;
    fewer.stoppedContainers = 10;
    pollWith(fixture, web, fewer);
    settleEvents();
    EXPECT_EQ(docker->rangeText(), QStringLiteral("21–30 of 30"));
    EXPECT_EQ(docker->pageText(), QStringLiteral("Page 2 of 2"));
    docker->previousButton()->click();
    EXPECT_EQ(docker->rangeText(), QStringLiteral("1–20 of 30"));
}

TEST_F(ServerDetailViewTest, ChartDataFollowsTheHistoryRevisionAndTheWindow)
{
    const Server web = addServer(QStringLiteral("web-1"));
    const Server other = addServer(QStringLiteral("db-1"));
    pollWith(fixture, web, CannedSample());
    open(web);
    settleEvents();
    ASSERT_FALSE(view->chartData().filtered.isEmpty()) << "the opened history came in";

    // A reload with as many samples as before still recomputes.
    const qsizetype count = fixture.model().statsHistory().value(web.id).size();
    int before = view->recomputeCount();
    runTask(fixture.model().loadHistory(web.id));
    settleEvents();
    EXPECT_EQ(fixture.model().statsHistory().value(web.id).size(), count);
    EXPECT_EQ(view->recomputeCount(), before + 1);

    // Another server's poll does nothing here.
    before = view->recomputeCount();
    const int bodies = view->refreshCount();
    pollWith(fixture, other, CannedSample());
    settleEvents();
    EXPECT_EQ(view->recomputeCount(), before);
    EXPECT_EQ(view->refreshCount(), bodies);

    // Ten moves of the window: ten recomputations, one load after the pause.
    int loads = 0;
    QObject::connect(&fixture.model(), &AppViewModel::loadingHistoryChanged, view.get(), [&] {
        if (fixture.model().loadingHistory().contains(web.id))
            ++loads;
    });
    before = view->recomputeCount();
    for (int i = 1; i <= 10; ++i) {
        fixture.model().panChartWindow(-60.0 * i);
        settleEvents();
        fixture.clock().advance(0.05);
        settleEvents();
    }
    EXPECT_EQ(view->recomputeCount(), before + 10);
    EXPECT_EQ(loads, 0);
    fixture.clock().advance(0.2);
    settleEvents();
    EXPECT_EQ(loads, 1);
}
