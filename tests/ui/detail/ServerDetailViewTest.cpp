// The server detail view over the fixture model: its sections in each state
// (with screenshots in every look), the header status on the manual clock,
// the metric sections' texts and toggles, the Docker pages and rows, the
// pending-install banner and the deployment markers under every chart.

#include "DetailViewTestKit.h"

#include "ModelTestAccess.h"
#include "ScreenshotChecks.h"
#include "WidgetProbe.h"
#include "ui/charts/DeployMarkerStrip.h"
#include "ui/charts/DeployMarkerTooltip.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/dashboard/BarGaugeView.h"
#include "ui/dashboard/StatusBar.h"
#include "ui/detail/DaemonBanners.h"
#include "ui/detail/DetailCharts.h"
#include "ui/detail/DetailHeader.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/detail/DockerContainerRow.h"
#include "ui/detail/DockerPanel.h"
#include "ui/detail/MetricSections.h"
#include "ui/shell/HeightReveal.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using ServerDetailViewTest = DetailViewTest;

// Takes one open view through two states: a server never polled, then the same server after its
// first poll fails. Each state is checked by section list, by widget visibility and by header
// text, because the list alone does not say what is on screen.
TEST_F(ServerDetailViewTest, BeforeTheFirstSampleAndWithAConnectionError)
{
    const Server fresh = addServer(QStringLiteral("new-box"));
    open(fresh);
    // The whole list is compared, so both order and absence count. Without a sample there is no
    // metric grid and no load, disk or Docker section, while the CPU and memory charts already
    // hold their places.
    EXPECT_EQ(sectionNames(),
        (QStringList { QStringLiteral("header"), QStringLiteral("timeRangeBar"), QStringLiteral("cpuChart"),
            QStringLiteral("memoryChart"), QStringLiteral("collecting"), QStringLiteral("daemonSection"), QStringLiteral("spacer") }));
    EXPECT_FALSE(view->statusBar()->isVisible());
    // The grid is missing from the list, yet the view still hands out its widget, so the widget
    // itself has to be hidden too.
    EXPECT_FALSE(view->metricGrid()->isVisible());
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Waiting for first data"));
    EXPECT_FALSE(view->header()->updatedLine()->isVisible());
    EXPECT_TRUE(fixture.model().statsHistory().value(fresh.id).isEmpty()) << "no lines for a server never polled";
    // value(0) gives a default-constructed series when the chart has none, so this holds for no
    // series as well as for an empty one.
    EXPECT_TRUE(view->chartPanel(DetailSection::cpuChart)->chart()->inputs().series.value(0).data.isEmpty());
    shoot(QStringLiteral("collecting"));

    fixture.poll(fresh, std::nullopt); // the poll fails
    settleEvents();
    EXPECT_TRUE(sectionNames().contains(QStringLiteral("connectionError")));
    // The two sections exclude each other: once a poll has failed, the page may no longer claim to
    // be collecting.
    EXPECT_FALSE(sectionNames().contains(QStringLiteral("collecting")));
    EXPECT_TRUE(view->connectionErrorCard()->isVisible());
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Connection failed"));
    // Only the presence of a text is asked for; its wording is free to change.
    EXPECT_FALSE(view->connectionErrorCard()->findChild<QLabel*>(QStringLiteral("connectionErrorText"))->text().isEmpty());
    shoot(QStringLiteral("connection-error"));
}

// The refusal follows a successful poll, so the server already has data when it fails. The pill
// keeps the general "Connection failed", and the line under it carries the cause and what to do
// about it.
TEST_F(ServerDetailViewTest, AChangedHostKeyIsNamedInTheHeader)
{
    const Server web = addServer(QStringLiteral("web-1"));
    answerHistoryLike(fixture);
    pollWith(fixture, web, CannedSample());
    open(web);
    // One polling interval of the server, whose default in addServer is 30, so that the refused
    // poll comes when the next one would be due.
    fixture.clock().advance(30);
    fixture.pollRefusingHostKey(web);
    settleEvents();
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Connection failed"));
    EXPECT_TRUE(view->header()->errorLine()->isVisible());
    EXPECT_EQ(view->header()->errorLine()->text(), QStringLiteral("Host key changed — open Edit Server to check it"));
    shoot(QStringLiteral("host-key-changed"));
}

// One sample is taken before the view opens and one after, so the page is built from stored
// history and then updated in place. The checks on the untouched page come first, since the clicks
// at the end change its cards and sections.
TEST_F(ServerDetailViewTest, AHealthyServerShowsEverySection)
{
    const Server web = addServer(QStringLiteral("web-1"));
    answerHistoryLike(fixture);
    pollWith(fixture, web, CannedSample());
    open(web);
    // A live sample into the open history.
    fixture.clock().advance(30);
    pollWith(fixture, web, CannedSample());
    settleEvents();
    // The three mounts each have a chart, /boot included, although /boot has no card: showing a
    // chart and monitoring a disk are separate settings.
    EXPECT_EQ(sectionNames(),
        (QStringList { QStringLiteral("header"), QStringLiteral("metricGrid"), QStringLiteral("timeRangeBar"),
            QStringLiteral("cpuChart"), QStringLiteral("memoryChart"), QStringLiteral("loadChart"), QStringLiteral("diskChart:/"),
            QStringLiteral("diskChart:/boot"), QStringLiteral("diskChart:/data"), QStringLiteral("dockerPanel"),
            QStringLiteral("diskUsagePanel"), QStringLiteral("systemPanel"), QStringLiteral("daemonSection"),
            QStringLiteral("spacer") }));
    // /boot is not monitored by default: no card; its row shows the crossed bell.
    const QStringList cards = cardLabels();
    // CPU, memory, two monitored disks and load make five; a card for /boot would make six. It has
    // to be an ASSERT because the lines below index into the list.
    ASSERT_EQ(cards.size(), 5) << cards.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(cards[0], QStringLiteral("CPU=12.3%|4 cores"));
    // 1843 of 4096 MB is 0.44995, shown as 45.0%. Only the start is compared, which leaves the
    // rest of the subline open.
    EXPECT_TRUE(cards[1].startsWith(QStringLiteral("Memory=45.0%|1843MB / 4096MB")));
    EXPECT_TRUE(cards[2].startsWith(QStringLiteral("Disk /=")));
    EXPECT_TRUE(cards[3].startsWith(QStringLiteral("Disk /data=")));
    // The card splits the three averages: the first is its value, the other two are its subline.
    EXPECT_EQ(cards[4], QStringLiteral("Load Average=0.52|0.48   0.40"));
    DiskUsageRow* boot = view->diskUsagePanel()->row(QStringLiteral("/boot"));
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->bell()->symbol(), QStringLiteral("bell.slash"));
    EXPECT_EQ(boot->bell()->toolTip(), QStringLiteral("Enable disk alerts and show gauge"));
    EXPECT_EQ(view->diskUsagePanel()->rowCount(), 3);
    // The same three averages as on the card, but here in one text with two spaces between them;
    // the status bar below joins them with middle dots. Each place formats them for itself, so
    // each is checked.
    EXPECT_EQ(view->systemPanel()->load()->value(), QStringLiteral("0.52  0.48  0.40"));
    EXPECT_EQ(view->systemPanel()->pollInterval()->value(), QStringLiteral("30s"));
    EXPECT_TRUE(view->statusBar()->isVisible());
    EXPECT_EQ(view->statusBar()->inputs().load, QStringLiteral("0.52 \u00B7 0.48 \u00B7 0.40"));
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Online"));
    shoot(QStringLiteral("healthy"));

    // The bell of /boot adds its card; the chart button of / hides its panel.
    boot->bell()->click();
    settleEvents();
    // The card is looked for anywhere in the joined labels, so this says nothing of its position
    // among the disks.
    EXPECT_TRUE(cardLabels().join(QLatin1Char(',')).contains(QStringLiteral("Disk /boot=")));
    view->diskUsagePanel()->row(QStringLiteral("/"))->chartButton()->click();
    settleEvents();
    EXPECT_FALSE(sectionNames().contains(QStringLiteral("diskChart:/")));
    // The row outlives its chart because its button is the way to bring the chart back; the tool
    // tip has to turn round with the state.
    EXPECT_EQ(view->diskUsagePanel()->row(QStringLiteral("/"))->chartButton()->toolTip(), QStringLiteral("Show chart"));
    EXPECT_EQ(view->diskUsagePanel()->rowCount(), 3) << "the row stays";
}

// At 1024 px the strip has about 760 of them: a long uptime of the usual
// form keeps its largest parts whole ("up 3 weeks"), never cut inside one
// ("up 3 weeks, 2 d…"); the SSH target stays whole.
TEST_F(ServerDetailViewTest, TheStripKeepsWholeUptimePartsAt1024)
{
    const Server web = addServer(QStringLiteral("web-1"));
    CannedSample sample;
    sample.uptime = QStringLiteral("up 3 weeks, 2 days, 4 hours, 12 minutes");
    pollWith(fixture, web, sample);
    open(web);
    // open() made the view 900 wide, where this leaves 793. The events have to settle after the
    // resize, or the items would still be placed for the old width.
    view->resize(1024 - 230 - 1, 700); // the main window's detail area beside the sidebar
    settleEvents();
    const QList<StatusBar::PlacedItem> items = view->statusBar()->placedItems();
    // Everything below reads items.first() as the uptime, so the test stops here if another item
    // leads the strip.
    ASSERT_EQ(items.first().item.label, QStringLiteral("UPTIME"));
    const QString shown = items.first().shownValue;
    // Guards the test itself: if the whole text fitted, nothing would have been shortened and the
    // checks below would prove nothing.
    ASSERT_NE(shown, sample.uptime) << "the whole uptime does not fit at this width";
    // U+2026 is the ellipsis. A text cut to "up 3 weeks, 2 d…" would still pass the prefix check
    // two lines down, so that check needs this one and the list of allowed shortenings beside it.
    EXPECT_FALSE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(statusBarUptimeShortenings(sample.uptime).contains(shown)) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("up 3 weeks"))) << shown.toStdString();
    // The whole uptime is the shortened value's tool tip.
    EXPECT_EQ(view->statusBar()->toolTipAt(items.first().valueRect.center()), sample.uptime);
    // The last item is shown whole, as the next line confirms, so it has no tool tip: only a
    // shortened value needs one.
    EXPECT_EQ(view->statusBar()->toolTipAt(items.last().valueRect.center()), QString());
    EXPECT_EQ(items.last().shownValue, items.last().item.value);
    saveScreenshots(fixture.model(), view->statusBar(), QStringLiteral("status-bar"), QStringLiteral("uptime-1024"));
}

// With a 10-second interval the sample is still "Online" at 15 seconds of age, "Slow to update" at
// 16 and "Data stale" at 31. The single second between the first two steps pins the boundary: 15
// itself still counts as online.
TEST_F(ServerDetailViewTest, HeaderStatusFollowsTheClock)
{
    const Server web = addServer(QStringLiteral("web-1"), 10);
    pollWith(fixture, web, CannedSample());
    open(web);
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Online"));
    // The pill's label reads on its capsule in every look, whatever the status.
    const auto pillContrast = [this](Look look) {
        // Switches the look, then measures only the label's part of the pill. The rectangle starts
        // 22 px in and 3 px down; taking 26 and 6 off the size leaves 4 px free on the right and 3
        // at the bottom. It is mapped to the view because the whole view is grabbed.
        showInLook(fixture.model(), look);
        StatusPill* pill = view->header()->pill();
        const QRect label(pill->mapTo(view.get(), QPoint(22, 3)), pill->size() - QSize(26, 6));
        return measuredContrast(view->grab().toImage(), label);
    };
    for (const Look look : allLooks())
        EXPECT_GE(pillContrast(look), 4.5) << "Online in " << lookName(look).toStdString();
    // The loop leaves the model in the last look it tried, so light is set again before the test
    // goes on.
    showInLook(fixture.model(), Look::light);
    fixture.clock().advance(15);
    // Called by hand, so that the status is worked out at exactly the clock's new time and the
    // test need not wait for a real timer.
    view->header()->refresh(); // what the 15-second tick does
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Online"));
    fixture.clock().advance(1);
    view->header()->refresh();
    // Compares the whole status, colour and flag included, where the other steps compare the label
    // alone.
    EXPECT_EQ(view->header()->status(), (HeaderStatus { QStringLiteral("Slow to update"), ThemeColor::orange, true }));
    EXPECT_EQ(view->header()->updatedLine()->color(), ThemeColor::orange);
    fixture.clock().advance(15);
    view->header()->refresh();
    EXPECT_EQ(view->header()->status().label, QStringLiteral("Data stale"));
    for (const Look look : allLooks())
        EXPECT_GE(pillContrast(look), 4.5) << "Data stale in " << lookName(look).toStdString();
    showInLook(fixture.model(), Look::light);
}

// The canned sample has 45 containers and a page holds 20, which gives pages 1–20, 21–40 and
// 41–45. The test expands a row, sends a new sample, pages to the end and then shrinks the list
// under the last page.
TEST_F(ServerDetailViewTest, DockerPagesAndRowsAcrossSamples)
{
    const Server web = addServer(QStringLiteral("web-1"));
    answerHistoryLike(fixture);
    pollWith(fixture, web, CannedSample());
    open(web);
    DockerPanel* docker = view->dockerPanel();
    EXPECT_EQ(docker->rows().size(), 20);
    EXPECT_EQ(docker->rangeText(), QStringLiteral("1–20 of 45"));
    EXPECT_EQ(docker->pageText(), QStringLiteral("Page 1 of 3"));
    EXPECT_FALSE(docker->previousButton()->isEnabled());
    EXPECT_EQ(docker->rows().first()->container().name, QStringLiteral("svc-00"));
    EXPECT_EQ(docker->volumeRowCount(), 2);
    // Each driver sits on its capsule.
    const QList<QWidget*> capsules = docker->findChildren<QWidget*>(QStringLiteral("volumeDriverCapsule"));
    ASSERT_EQ(capsules.size(), 2);
    for (QWidget* capsule : capsules) {
        const QLabel* driver = capsule->findChild<QLabel*>(QStringLiteral("volumeDriver"));
        ASSERT_NE(driver, nullptr);
        // The text starts 6 px inside its capsule. A label's geometry is relative to its parent,
        // so this also fails if the driver is laid out from some other widget's edge.
        EXPECT_EQ(driver->geometry().left(), 6);
    }

    // Expansion survives a new sample.
    DockerContainerRow* first = docker->rows().first();
    // This pointer is compared with the first row again after the next sample. Equality there
    // shows that the panel updated the row it had; a rebuilt row would have lost its expansion.
    first->toggleExpanded();
    EXPECT_TRUE(first->isExpanded());
    // The charts inside a row are asked for only after it has been expanded.
    ASSERT_NE(first->cpuChart(), nullptr);
    fixture.clock().advance(30);
    CannedSample next;
    next.cpu = 20;
    pollWith(fixture, web, next);
    settleEvents();
    EXPECT_EQ(docker->rows().first(), first);
    EXPECT_TRUE(first->isExpanded());
    shoot(QStringLiteral("docker-expanded"));

    // Two clicks lead from page 1 to page 3, whose five rows are the last of the 45.
    docker->nextButton()->click();
    docker->nextButton()->click();
    EXPECT_EQ(docker->rangeText(), QStringLiteral("41–45 of 45"));
    EXPECT_EQ(docker->rows().first()->container().state, ContainerState::exited);
    // Fewer containers: the last page that still exists.
    fixture.clock().advance(30);
    // 20 running and 10 stopped make 30 containers, so two pages. Page 3 no longer exists, and the
    // panel has to fall back to page 2 with 21–30 rather than show an empty page.
    CannedSample fewer;
    fewer.runningContainers = 20;
    fewer.stoppedContainers = 10;
    pollWith(fixture, web, fewer);
    settleEvents();
    EXPECT_EQ(docker->rangeText(), QStringLiteral("21–30 of 30"));
    EXPECT_EQ(docker->pageText(), QStringLiteral("Page 2 of 2"));
    // One click reaches page 1, so the panel really moved to page 2. Had it only drawn page 2
    // while still counting itself on page 3, this click would have stayed on 21–30.
    docker->previousButton()->click();
    EXPECT_EQ(docker->rangeText(), QStringLiteral("1–20 of 30"));
}

// Sets the install's state directly in the model, so no installer runs, and takes one banner from
// installing through failed to dismissed. The banner is looked up once and its pointer used to the
// end, so the view has to change that widget, not replace it.
TEST_F(ServerDetailViewTest, APendingInstallShowsItsBannerUntilDismissed)
{
    const Server web = addServer(QStringLiteral("web-1"));
    answerHistoryLike(fixture);
    pollWith(fixture, web, CannedSample());
    const QString warning = QStringLiteral("warning: cron is not running; the installer starts it");
    AppViewModelTestAccess::setPendingDaemonInstall(fixture.model(), web.id,
        PendingDaemonInstall::installing(QStringLiteral("Preparing /opt/dalvern...\n") + warning
            + QStringLiteral("\nUploading scripts...\n")));
    open(web);
    // Index 1 is read next, so the list must have at least two entries. That index puts the banner
    // directly below the first section.
    ASSERT_GE(sectionNames().size(), 2);
    EXPECT_EQ(sectionNames()[1], QStringLiteral("installBanner"));
    auto* banner = view->findChild<DaemonInstallBanner*>(QStringLiteral("daemonInstallBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->title()->text(), QStringLiteral("Setting up the Tarnel daemon"));
    // "Uploading scripts..." comes later in the output, yet the warning stays on the line: a
    // warning outranks the progress that follows it.
    EXPECT_EQ(banner->statusLine()->shownText(), warning) << "the newest warning, whole";
    // A running install cannot be dismissed; the button appears only once it has failed.
    EXPECT_FALSE(banner->dismissButton()->isVisible());
    shoot(QStringLiteral("install-pending"));

    const QString failure = QStringLiteral("The server rejected the sudo password.");
    AppViewModelTestAccess::setPendingDaemonInstall(fixture.model(), web.id, PendingDaemonInstall::failed(failure));
    settleEvents();
    EXPECT_EQ(banner->title()->text(), QStringLiteral("Couldn't install the Tarnel daemon"));
    EXPECT_EQ(banner->explanation()->text(), failure);
    EXPECT_FALSE(banner->statusLine()->isVisible());
    ASSERT_TRUE(banner->dismissButton()->isVisible());
    shoot(QStringLiteral("install-failed"));

    banner->dismissButton()->click();
    settleEvents();
    // Dismissing has to remove the model's entry and not merely hide the widget, since the entry
    // is what the banner stands for.
    EXPECT_FALSE(fixture.model().pendingDaemonInstalls().contains(web.id));
    EXPECT_FALSE(sectionNames().contains(QStringLiteral("installBanner")));
    // Still reads the banner after its section has gone, so the view must keep the widget hidden
    // and not delete it.
    EXPECT_FALSE(banner->isVisible());
}

// The installer's warnings after a successful install are sentences to read
// whole: they wrap in the banner, however long, instead of eliding on one line.
TEST_F(ServerDetailViewTest, TheInstallersWarningsShowWholeAfterTheInstall)
{
    const Server web = addServer(QStringLiteral("web-1"));
    answerHistoryLike(fixture);
    pollWith(fixture, web, CannedSample());
    const QString warnings = QStringLiteral(
        "This server has neither systemd nor cron, so the collector stops at the next reboot; install it again then.\n"
        "The account tarnel-sudo-pw may not use docker, so containers are not collected.");
    // The state is set before the view opens, so the banner has to be right from its first layout,
    // without a change to prompt it.
    AppViewModelTestAccess::setPendingDaemonInstall(fixture.model(), web.id, PendingDaemonInstall::success(warnings));
    open(web);
    auto* banner = view->findChild<DaemonInstallBanner*>(QStringLiteral("daemonInstallBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->title()->text(), QStringLiteral("Tarnel daemon installed"));
    EXPECT_FALSE(banner->statusLine()->isVisible()) << "no line cut in the middle";
    ASSERT_TRUE(banner->warnings()->isVisible());
    EXPECT_EQ(banner->warnings()->text(), warnings);
    // A QLabel left at its default, AutoText, would format any text that looks like HTML. The
    // warnings hold text from the server, so the format has to be fixed.
    EXPECT_EQ(banner->warnings()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(banner->warnings()->wordWrap());
    // Given the lines it needs at its width: one per warning at least.
    const QFontMetrics metrics(banner->warnings()->font());
    // heightForWidth() is what the wrapped text needs at the label's present width; a layout that
    // gave less would cut off its last lines.
    EXPECT_GE(banner->warnings()->height(), banner->warnings()->heightForWidth(banner->warnings()->width()));
    EXPECT_GE(banner->warnings()->height(), 2 * metrics.lineSpacing());
    shoot(QStringLiteral("install-warnings"));
}

// The deployments arrive after the view is open. The test checks the strips under four charts,
// then follows the tooltip on the memory chart's strip through opening, moving to the other marker
// and fading out. finish() ends each motion at once, so positions are read at rest.
TEST_F(ServerDetailViewTest, DeploymentMarkersUnderEveryChartAndTheirTooltip)
{
    const Server web = addServer(QStringLiteral("web-1"));
    answerHistoryLike(fixture);
    pollWith(fixture, web, CannedSample());
    open(web);
    // The deployments are dated from the fixture's clock, 40 and 12 minutes back. Dated from the
    // system's clock they could fall outside the time the charts show.
    const QDateTime now = fixture.clock().wallNow();
    const QString repo = QStringLiteral("registry.example.com/team/svc-03");
    const QList<DeploymentEvent> events {
        // 20-character tags wrap at the card's 280 but not at its widest.
        { web.id, now.addSecs(-40 * 60), repo, { QStringLiteral("2024.11.05-build.731") },
            { QStringLiteral("2024.11.19-build.802") },
            { QStringLiteral("svc-03"), QStringLiteral("svc-03-worker"), QStringLiteral("svc-03-cron") } },
        { web.id, now.addSecs(-12 * 60), QStringLiteral("registry.example.com/team/svc-07"), { QStringLiteral("1.9.2") },
            { QStringLiteral("1.10.0") }, { QStringLiteral("svc-07"), QStringLiteral("svc-08") } },
    };
    AppViewModelTestAccess::setDeploymentEvents(fixture.model(), web.id, events);
    settleEvents();

    const QList<DetailChartPanel*> panels { view->chartPanel(DetailSection::cpuChart),
        view->chartPanel(DetailSection::memoryChart), view->chartPanel(DetailSection::loadChart),
        view->chartPanel(DetailSection::diskChart, QStringLiteral("/data")) };
    for (DetailChartPanel* panel : panels) {
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->strip()->isVisible()) << panel->objectName().toStdString();
        EXPECT_EQ(panel->strip()->markers().size(), 2) << panel->objectName().toStdString();
    }
    // A dot is drawn where the first marker sits, and not a little before it.
    DeployMarkerStrip* strip = view->chartPanel(DetailSection::memoryChart)->strip();
    // dotCentre() is in the strip's coordinates, while the pixels are read from the whole view, so
    // the point has to be mapped. The second pixel is at the same height, 12 px to the left.
    const QPoint dot = strip->mapTo(view.get(), strip->dotCentre(strip->markers().first()).toPoint());
    const QColor atDot = renderedPixel(view.get(), dot);
    const QColor before = renderedPixel(view.get(), dot - QPoint(12, 0));
    EXPECT_FALSE(closeColor(atDot, before, 12)) << describe(atDot) << " " << describe(before);

    // Hovering it opens the tooltip above the strip, inside the view.
    const auto hover = [strip](const PositionedMarker& marker) {
        // The move is sent straight to the strip, so the test depends neither on the real pointer
        // nor on which window lies on top.
        const QPointF at = strip->dotCentre(marker);
        QMouseEvent move(QEvent::MouseMove, at, strip->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &move);
    };
    hover(strip->markers().first());
    settleEvents();
    ASSERT_TRUE(view->deployTooltip()->isVisible());
    DeployTooltipMotion* motion = view->deployTooltipMotion();
    // Has to be read before finish(), which takes the opacity to 1.
    EXPECT_LT(motion->opacity(), 1) << "it fades in";
    motion->finish();
    EXPECT_EQ(motion->opacity(), 1);
    EXPECT_TRUE(view->rect().contains(view->deployTooltip()->geometry()));
    EXPECT_LE(view->deployTooltip()->geometry().bottom(), strip->mapTo(view.get(), QPoint(0, 0)).y());
    // The card is laid out at the width it is shown at: its last row is whole.
    DeployMarkerTooltip* card = view->deployTooltip();
    const QRectF cardRect = card->cardRect();
    EXPECT_EQ(cardRect.width(), 280);
    const QList<QRectF> rows = card->rowRects(cardRect.width());
    ASSERT_FALSE(rows.isEmpty());
    // Row 3 serves as the height of a single line; being more than one and a half times as high
    // tells two lines from one without fixing the font's size.
    EXPECT_GT(rows[4].height(), rows[3].height() * 1.5) << "the tag change wraps to a second line";
    EXPECT_LE(rows.last().bottom() + 10, cardRect.height());
    // And it is centred on the dot it describes.
    const QPointF dotInView = strip->mapTo(view.get(), strip->dotCentre(strip->markers().first()).toPoint());
    // cardRect() is relative to the tooltip widget, so the widget's left edge is added to get the
    // card's centre in the view. The dot was rounded to whole pixels, hence the tolerance.
    EXPECT_NEAR(card->geometry().left() + cardRect.center().x(), dotInView.x(), 1.5);
    shoot(QStringLiteral("deployment-hovered"));

    // Over to the other marker, it eases to its new place.
    const QRect first = view->deployTooltip()->geometry();
    // No leave event comes between, so the open tooltip travels instead of opening anew. Events
    // are not settled here either: the starting place must be read before the motion takes a step.
    hover(strip->markers().last());
    EXPECT_TRUE(motion->isMoving());
    EXPECT_EQ(view->deployTooltip()->geometry(), first) << "it sets off from where it was";
    motion->finish();
    // The second deployment is 28 minutes later than the first, so its marker, and with it the
    // tooltip, lies well to the right.
    EXPECT_GT(view->deployTooltip()->geometry().x() - first.x(), 100);

    // Leaving the strip fades it out, then hides it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(strip, &leave);
    EXPECT_TRUE(view->deployTooltip()->isVisible());
    motion->finish();
    EXPECT_FALSE(view->deployTooltip()->isVisible());
}

// Chart panels have the panel look of the panels beside them; a disk chart
// hidden or shown from its buttons and a container row opened or closed move
// over a fifth of a second, at once under Reduce Motion.
TEST_F(ServerDetailViewTest, ChartPanelsAndContainerRowsMoveAtTheirPace)
{
    const Server web = addServer(QStringLiteral("web-1"));
    answerHistoryLike(fixture);
    pollWith(fixture, web, CannedSample());
    open(web);
    // Compares the edges of the painted panels and not of the widgets, which may have margins of
    // their own around the panel. All are mapped to the page's content so that the numbers can be
    // compared.
    const auto leftOf = [this](const PanelWidget* panel) {
        return panel->mapTo(view->content(), panel->panelRect().topLeft().toPoint()).x();
    };
    PanelWidget* cpuPanel = view->chartPanel(DetailSection::cpuChart);
    EXPECT_EQ(leftOf(cpuPanel), leftOf(view->diskUsagePanel()));
    EXPECT_EQ(cpuPanel->panelRect().width(), view->diskUsagePanel()->panelRect().width());
    EXPECT_EQ(leftOf(view->chartPanel(DetailSection::diskChart, QStringLiteral("/"))), leftOf(cpuPanel));

    // A QPointer, because the panel is deleted once it has folded away: it turns null then, where
    // a plain pointer would dangle. The name hides the fixture's theme root, which is why that is
    // written this->root below.
    QPointer<DetailChartPanel> root = view->chartPanel(DetailSection::diskChart, QStringLiteral("/"));
    view->diskUsagePanel()->row(QStringLiteral("/"))->chartButton()->click();
    settleEvents();
    // The view gives up the panel at once, although the widget is still there folding. Anything
    // that looks it up during the motion must be ready for null.
    EXPECT_EQ(view->chartPanel(DetailSection::diskChart, QStringLiteral("/")), nullptr);
    ASSERT_FALSE(root.isNull()) << "it folds away first";
    EXPECT_TRUE(HeightReveal::isMoving(root));
    // The folding runs in real time, untouched by the manual clock, so the test really waits, with
    // 100 ms to spare.
    QTest::qWait(HeightReveal::durationMs + 100);
    settleEvents();
    EXPECT_TRUE(root.isNull());

    DockerContainerRow* first = view->dockerPanel()->rows().first();
    // Taken before the row opens; it is the measure for the open height and, at the end, for the
    // row closed again.
    const int closed = first->height();
    first->toggleExpanded();
    EXPECT_TRUE(HeightReveal::isMoving(first));
    QTest::qWait(HeightReveal::durationMs + 100);
    settleEvents();
    EXPECT_FALSE(HeightReveal::isMoving(first));
    EXPECT_GT(first->height(), closed + 400) << "both charts show";

    this->root.setReduceMotion(true);
    view->diskUsagePanel()->row(QStringLiteral("/"))->chartButton()->click();
    settleEvents();
    DetailChartPanel* back = view->chartPanel(DetailSection::diskChart, QStringLiteral("/"));
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(HeightReveal::isMoving(back));
    // QWIDGETSIZE_MAX is Qt's value for no limit. A cap on the height left over from a reveal
    // would keep the panel cut off as its content grows.
    EXPECT_EQ(back->maximumHeight(), QWIDGETSIZE_MAX);
    // The row is still open from above, so this closes it, and its height must come back to
    // exactly what it was.
    first->toggleExpanded();
    EXPECT_FALSE(HeightReveal::isMoving(first));
    settleEvents();
    EXPECT_EQ(first->height(), closed);
    this->root.setReduceMotion(false);
}
