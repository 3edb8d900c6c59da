// When the server detail view recomputes its chart data and loads history
// and daemon state: on a history revision, on window moves (one load after
// the pause), on range changes whose queries overlap (the newest wins), and
// when opened with a daemon status that a failed detection left unknown.

#include "DetailViewTestKit.h"

#include "support/RunTask.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/charts/data/ChartSlots.h"
#include "ui/detail/DetailCharts.h"
#include "ui/detail/DockerContainerRow.h"
#include "ui/detail/DockerPanel.h"
#include "ui/detail/DaemonActionSession.h"
#include "ui/detail/DaemonSection.h"
#include "ui/detail/DaemonTexts.h"

#include <QFuture>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using DetailViewLoadsTest = DetailViewTest;

namespace {

QList<QDateTime> timestampsOf(const QList<ServerStats>& samples)
{
    QList<QDateTime> times;
    for (const ServerStats& sample : samples)
        times.append(sample.timestamp);
    return times;
}

} // namespace

TEST_F(DetailViewLoadsTest, ChartDataFollowsTheHistoryRevisionAndTheWindow)
{
    const Server web = addServer(QStringLiteral("web-1"));
    const Server other = addServer(QStringLiteral("db-1"));
    pollWith(fixture, web, CannedSample());
    open(web);
    settleEvents();
    ASSERT_FALSE(view->chartData().filtered().isEmpty()) << "the opened history came in";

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

    // Its own server's poll: one recomputation and one Docker update.
    before = view->recomputeCount();
    const int dockerUpdates = view->dockerUpdateCount();
    fixture.clock().advance(30);
    pollWith(fixture, web, CannedSample());
    settleEvents();
    EXPECT_EQ(view->recomputeCount(), before + 1);
    EXPECT_EQ(view->dockerUpdateCount(), dockerUpdates + 1);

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

// A pan recomputes the data once for every card, reads no container or disk
// names again, and only the cards in view derive their axes; a card scrolled
// into view catches up when it is painted. Containers get series only while
// their rows show charts.
TEST_F(DetailViewLoadsTest, AWindowMoveIsComputedOnceAndOnlyCardsInViewDoTheirWork)
{
    const Server web = addServer(QStringLiteral("web-1"));
    CannedSample sample;
    answerHistoryLike(fixture, sample);
    pollWith(fixture, web, sample);
    open(web);
    view->resize(900, 700);
    settleEvents();
    TimeSeriesChartView* cpu = view->chartPanel(DetailSection::cpuChart)->chart();
    TimeSeriesChartView* lastDisk = view->chartPanel(DetailSection::diskChart, sample.mounts.last())->chart();
    ASSERT_NE(lastDisk, nullptr);
    ASSERT_FALSE(lastDisk->visibleRegion().isEmpty() && cpu->visibleRegion().isEmpty());
    // Scrolled so that the CPU card shows and the last disk's does not.
    view->scrollArea()->ensureWidgetVisible(cpu, 0, 0);
    settleEvents();
    ASSERT_FALSE(cpu->visibleRegion().isEmpty());
    ASSERT_TRUE(lastDisk->visibleRegion().isEmpty());

    // Container series only for the rows that show charts: one more
    // computation when a row opens.
    EXPECT_TRUE(view->chartData().containerSeries.isEmpty());
    DockerContainerRow* row = view->dockerPanel()->rows().first();
    ASSERT_EQ(row->container().state, ContainerState::running);
    const int beforeOpening = view->recomputeCount();
    row->toggleExpanded();
    EXPECT_EQ(view->recomputeCount(), beforeOpening + 1);
    EXPECT_EQ(view->chartData().containerSeries.keys(), QStringList { row->container().name });
    ASSERT_NE(row->cpuChart(), nullptr);
    EXPECT_FALSE(row->cpuChart()->inputs().series.first().data.isEmpty());
    EXPECT_FALSE(row->memoryChart()->inputs().series.first().data.isEmpty());

    const int recomputes = view->recomputeCount();
    const int tables = ChartSlots::builds();
    const int cpuFrames = cpu->frameComputations();
    const int diskFrames = lastDisk->frameComputations();
    for (int i = 1; i <= 3; ++i) {
        fixture.model().panChartWindow(-60.0);
        settleEvents();
    }
    EXPECT_EQ(view->recomputeCount(), recomputes + 3);
    EXPECT_EQ(ChartSlots::builds(), tables) << "the same samples: names are not read again";
    EXPECT_EQ(cpu->frameComputations(), cpuFrames + 3);
    EXPECT_EQ(lastDisk->frameComputations(), diskFrames) << "a card out of view does no work";

    view->scrollArea()->ensureWidgetVisible(lastDisk, 0, 0);
    settleEvents();
    EXPECT_EQ(lastDisk->frameComputations(), diskFrames + 1) << "shown, it catches up once";
    // The window end's load waits out its pause on the manual clock: let it
    // run before the view and the clock go.
    fixture.clock().advance(1.0);
    settleEvents();
}

// An open container row charts its container on the very poll that shows it
// running again, and under a new name that keeps its id: the containers that
// get series follow the sample being shown, not the one the rows showed.
TEST_F(DetailViewLoadsTest, AnOpenContainerRowChartsOnThePollItsContainerRunsAgain)
{
    const Server web = addServer(QStringLiteral("web-1"));
    CannedSample sample;
    answerHistoryLike(fixture, sample);
    pollWith(fixture, web, sample);
    open(web);
    settleEvents();
    DockerContainerRow* row = view->dockerPanel()->rows().first();
    const QString id = row->container().id;
    row->toggleExpanded();
    settleEvents();
    ASSERT_NE(row->cpuChart(), nullptr);
    ASSERT_FALSE(row->cpuChart()->inputs().series.first().data.isEmpty());

    struct Poll {
        const char* what;
        int running;
        QString namePrefix;
    };
    const Poll polls[] = {
        { "stopped", 0, QStringLiteral("svc-") },
        { "running again", 30, QStringLiteral("svc-") },
        { "renamed, same id", 30, QStringLiteral("app-") },
    };
    for (const Poll& poll : polls) {
        CannedSample next = sample;
        next.runningContainers = poll.running;
        next.stoppedContainers = sample.runningContainers + sample.stoppedContainers - poll.running;
        next.namePrefix = poll.namePrefix;
        fixture.clock().advance(30);
        pollWith(fixture, web, next);
        settleEvents();
        ASSERT_EQ(view->dockerPanel()->row(id), row) << poll.what << ": the row stays";
        EXPECT_TRUE(row->isExpanded()) << poll.what;
        const bool running = row->container().state == ContainerState::running;
        ASSERT_EQ(running, poll.running > 0) << poll.what;
        if (!running) {
            EXPECT_FALSE(row->cpuChart()->isVisibleTo(row)) << poll.what;
            continue;
        }
        EXPECT_EQ(row->container().name, poll.namePrefix + QStringLiteral("00")) << poll.what;
        EXPECT_EQ(view->chartData().containerSeries.keys(), QStringList { row->container().name }) << poll.what;
        ASSERT_TRUE(row->cpuChart()->isVisibleTo(row)) << poll.what;
        EXPECT_FALSE(row->cpuChart()->inputs().series.first().data.isEmpty()) << poll.what;
        EXPECT_FALSE(row->memoryChart()->inputs().series.first().data.isEmpty()) << poll.what;
    }
}

TEST_F(DetailViewLoadsTest, ARangeChangedBackWhileASlowQueryRunsEndsOnTheNewestRange)
{
    const Server web = addServer(QStringLiteral("web-1"));
    const QDateTime now = fixture.clock().wallNow();
    std::shared_ptr<QPromise<QList<ServerStats>>> slow;
    fixture.setHistoryQuery([&](QUuid id, QDateTime from, QDateTime to, int) {
        if (from.secsTo(to) > 86400) { // the 30D query is held back
            slow = std::make_shared<QPromise<QList<ServerStats>>>();
            slow->start();
            return slow->future();
        }
        return QtFuture::makeReadyFuture(historyLike(CannedSample(), id, from, to, now));
    });
    pollWith(fixture, web, CannedSample());
    open(web);
    const QList<QDateTime> hour = timestampsOf(fixture.model().statsHistory().value(web.id));
    ASSERT_FALSE(hour.isEmpty());
    ASSERT_GE(hour.first(), now.addSecs(-3600));

    fixture.model().setSelectedTimeRange(TimeRange::thirtyDays);
    settleEvents();
    ASSERT_NE(slow, nullptr) << "the 30D load is under way";
    fixture.model().setSelectedTimeRange(TimeRange::oneHour);
    settleEvents();
    // The week arrives last, for the range no longer shown.
    slow->addResult(FixtureModel::weekOfHistory(web.id, now));
    slow->finish();
    settleEvents(10);

    EXPECT_EQ(timestampsOf(fixture.model().statsHistory().value(web.id)), hour);
    EXPECT_FALSE(fixture.model().loadingHistory().contains(web.id));
    EXPECT_EQ(timestampsOf(view->chartData().filtered()), hour);
    EXPECT_TRUE(view->chartData().hasLoad);
}

TEST_F(DetailViewLoadsTest, OpeningWithAnUnknownDaemonStatusDetectsAgain)
{
    Server box = fixture.makeServer(QStringLiteral("box"));
    box.hostname = QStringLiteral("127.0.0.1");
    box.port = 1; // nothing listens: the detection fails at once
    box = fixture.addServer(box);
    setDaemon(fixture, box, DalvernStatus::unknown());
    const DaemonActionSession& session = DaemonActionSession::of(fixture.model(), box.id);
    QSignalSpy sessionChanged(&session, &DaemonActionSession::changed);

    view = std::make_unique<ServerDetailView>(fixture.model(), box);
    view->show();
    EXPECT_TRUE(session.isDetecting());
    EXPECT_EQ(view->daemonSection()->panel(), DaemonPanel::checking);
    while (session.isDetecting())
        ASSERT_TRUE(sessionChanged.wait(60000));
    settleEvents();

    EXPECT_EQ(fixture.model().daemonStatus().value(box.id), DalvernStatus::unknown());
    EXPECT_EQ(view->daemonSection()->panel(), DaemonPanel::checkFailed);
    QWidget* failed = view->daemonSection()->checkFailedRow();
    EXPECT_TRUE(failed->isVisibleTo(view.get()));
    QStringList texts;
    for (const QLabel* label : failed->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Couldn't check for the Tarnel daemon"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(view->daemonSection()->checkAgainButton()->text(), QStringLiteral("Check Again"));
    EXPECT_TRUE(view->daemonSection()->checkAgainButton()->isEnabled());
}

TEST_F(DetailViewLoadsTest, MemoryAndDiskTooltipsReadTheSamplesOfTheWindow)
{
    const Server web = addServer(QStringLiteral("web-1"));
    const double t0 = 1'700'000'000;
    QList<ServerStats> samples;
    for (int i = 0; i < 3; ++i) {
        ServerStats sample;
        sample.timestamp = QDateTime::fromSecsSinceEpoch(qint64(t0) + 60 * i, Qt::UTC);
        sample.memory = { 1000, 100.0 * (i + 1), 0, 10.0 * (i + 1) };
        DiskStats disk;
        disk.mountPoint = QStringLiteral("/");
        disk.availableGB = 50.0 - i;
        disk.usagePercent = double(i + 1);
        sample.disk = { disk };
        samples.append(sample);
    }
    const auto linesAt = [&](const ServerChartData& data, DetailChartKind kind, double date) {
        const TimeSeriesChartInputs in = detailChartInputs(fixture.model(), web.id, kind, QStringLiteral("/"), data);
        return in.tooltipExtra ? in.tooltipExtra(date) : QStringList();
    };

    // The whole history in the window: the first sample is nearest.
    const ServerChartData all = ServerChartData::compute(samples, { t0 - 10, t0 + 200 });
    EXPECT_EQ(linesAt(all, DetailChartKind::memory, t0), QStringList { QStringLiteral("Usage: 10.0%") });

    // A window without the first sample: the nearest one inside it answers,
    // as each card is built and its tooltip asked later.
    const ServerChartData part = ServerChartData::compute(samples, { t0 + 30, t0 + 200 });
    EXPECT_EQ(linesAt(part, DetailChartKind::memory, t0), QStringList { QStringLiteral("Usage: 20.0%") });
    EXPECT_EQ(linesAt(part, DetailChartKind::disk, t0 + 125),
        (QStringList { QStringLiteral("Free: 48.0 GB"), QStringLiteral("Usage: 3.0%") }));
}
