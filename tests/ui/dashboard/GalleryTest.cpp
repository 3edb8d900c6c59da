// A gallery of the dashboard's shared components in their states, rendered
// in every look: what the server detail view will place. It checks that
// each component takes its room and draws, and leaves the screenshots
// gallery-gauges-<look>.png and gallery-panels-<look>.png.

#include "FixtureModel.h"
#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "ui/dashboard/BarGaugeView.h"
#include "ui/shell/BusyIndicator.h"
#include "ui/dashboard/CircularGaugeView.h"
#include "ui/dashboard/DashboardBanners.h"
#include "ui/dashboard/MetricCard.h"
#include "ui/dashboard/PanelHeader.h"
#include "ui/dashboard/StatusBar.h"
#include "ui/dashboard/SummaryStrip.h"
#include "ui/dashboard/TimeRangeBar.h"
#include "ui/shell/AnimationClock.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds two pages of components over a fixture model, shows them, lets pending events run, then
// checks sizes and one banner's text before taking the pictures. Values reach the gauges, cards,
// bars and strip through plain inputs set before the page is shown. The alert states count their
// start back from the fixture's clock, the same clock the gauges and cards are given, and the
// shared animation clock is held at one phase, so the pictures do not depend on when the test
// runs. The page in each test owns the widgets placed in its layouts.
class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        showInLook(fixture.model(), Look::light);
        // The animation clock is shared by the whole process, so this hold outlasts the fixture
        // unless it is undone.
        AnimationClock::shared().freezeAt(0.25);
    }
    // Releases the hold from SetUp; left in place, a later test in the same run would find its
    // animations standing still.
    void TearDown() override { AnimationClock::shared().freezeAt(std::nullopt); }

    const Clock& clock() { return fixture.clock(); }
    // Positive seconds lie in the past: ago(30) is a state that began 30 s before the fixture's
    // present.
    QDateTime ago(int seconds) { return fixture.clock().wallNow().addSecs(-seconds); }

    FixtureModel fixture;
    SystemColorScheme scheme { false };
    // Takes the model and the address of scheme, so it must stay declared after both: members are
    // built in this order and destroyed in reverse.
    TarnelThemeRoot root { fixture.model(), &scheme };
};

// The label has no parent yet; the layout it is added to hands it to the page, which deletes it.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(textFont(TextStyle::caption2));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

TEST_F(GalleryTest, Gauges)
{
    // A local of the test body, so the page and the widgets it owns are gone before the fixture's
    // model and clock are destroyed.
    WorkspaceBackground page;
    auto* grid = new QGridLayout(&page);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(10);

    struct Ring {
        const char* caption;
        double value;
        MetricAlertState state;
        std::optional<QString> title;
        std::optional<QString> subtitle;
        double diameter;
    };
    // With thresholds 80 and 90, the rows sit at zero, below, exactly on the warning, above the
    // critical and beyond a full ring. The timed rows are caught midway: warming is 30 s into 60,
    // a half, and recovering is 5 s into 20, a quarter.
    const Ring rings[] = {
        { "empty", 0, {}, QStringLiteral("CPU"), std::nullopt, 64 },
        { "tiny", 0.05, {}, QStringLiteral("CPU"), std::nullopt, 64 },
        { "ok", 42.3, {}, QStringLiteral("Memory"), QStringLiteral("3.4G of 8.0G"), 64 },
        { "at warning", 80, {}, QStringLiteral("Disk"), std::nullopt, 64 },
        { "critical, large", 95, {}, QStringLiteral("CPU"), QStringLiteral("8 cores"), 110 },
        { "over 100", 150, {}, std::nullopt, std::nullopt, 64 },
        { "warming 30 of 60 s", 85, MetricAlertState::warming(ago(30), AlertSeverity::warning), QStringLiteral("CPU"),
            std::nullopt, 64 },
        { "recovering", 40, MetricAlertState::recovering(ago(5), AlertSeverity::critical), QStringLiteral("Memory"),
            std::nullopt, 64 },
        { "small", 66, {}, std::nullopt, std::nullopt, 36 },
    };
    // Kept to read the widths after the layout has run; the page owns the gauges.
    QList<CircularGaugeView*> gauges;
    int column = 0;
    for (const Ring& r : rings) {
        auto* gauge = new CircularGaugeView(clock());
        CircularGaugeInputs in;
        in.value = r.value;
        in.warningThreshold = 80;
        in.criticalThreshold = 90;
        in.alertState = r.state;
        in.warmupSeconds = 60;
        in.recoverySeconds = 20;
        in.title = r.title;
        in.subtitle = r.subtitle;
        in.diameter = r.diameter;
        gauge->setInputs(in);
        gauges.append(gauge);
        // Diameters run from 36 to 110, so bottom alignment stands the rings on one line, right
        // above their captions in row 1.
        grid->addWidget(gauge, 0, column, Qt::AlignHCenter | Qt::AlignBottom);
        grid->addWidget(caption(QString::fromUtf8(r.caption)), 1, column, Qt::AlignHCenter);
        ++column;
    }

    struct Bar {
        const char* label;
        double value;
        double maxValue;
        const char* unit;
        MetricAlertState state;
    };
    // Levels come from value over maxValue: 16 of 20 is 80 %, just at the warning; 19 of 20 is 95
    // %, critical; 30 of 20 is 150 %, more than the bar can fill. A total of 0 must not be divided
    // by. The timed rows are 15 s into 60 and 10 s into 20.
    const Bar bars[] = {
        { "/ (ext4)", 0.5, 20, "GB", {} },
        { "/var (xfs) at warning", 16, 20, "GB", {} },
        { "/data (zfs) critical, warming", 19, 20, "GB", MetricAlertState::warming(ago(15), AlertSeverity::critical) },
        { "/empty: no total", 3, 0, "GB", {} },
        { "/over: more than the total", 30, 20, "GB", {} },
        { "swap", 512, 2048, "MB", MetricAlertState::recovering(ago(10), AlertSeverity::warning) },
    };
    QList<BarGaugeView*> barViews;
    // Rows 0 and 1 hold the rings and their captions.
    int row = 2;
    for (const Bar& b : bars) {
        auto* bar = new BarGaugeView(clock());
        BarGaugeInputs in;
        in.label = QString::fromUtf8(b.label);
        in.value = b.value;
        in.maxValue = b.maxValue;
        in.unit = QString::fromUtf8(b.unit);
        in.warningThreshold = 80;
        in.criticalThreshold = 90;
        in.alertState = b.state;
        in.warmupSeconds = 60;
        in.recoverySeconds = 20;
        bar->setInputs(in);
        barViews.append(bar);
        // Spans the first five of the nine ring columns, which is what gives a bar the width
        // checked below.
        grid->addWidget(bar, row++, 0, 1, 5);
    }
    // After six bars row is 8, the first empty one; it takes the spare height, so the rows above
    // stay packed at the top.
    grid->setRowStretch(row, 1);
    page.resize(1000, 520);
    page.show();
    settleEvents();
    // Meaningful only after show and settleEvents, when the layout has given out its widths. The
    // value in the message tells which ring failed.
    for (CircularGaugeView* gauge : gauges)
        EXPECT_GE(gauge->width(), int(gauge->inputs().diameter)) << gauge->inputs().value;
    for (BarGaugeView* bar : barViews)
        EXPECT_GT(bar->width(), 300);
    saveScreenshots(fixture.model(), &page, QStringLiteral("gallery"), QStringLiteral("gauges"));
}

TEST_F(GalleryTest, PanelsBarsAndBanners)
{
    const StandardFleet fleet = fixture.populate();
    WorkspaceBackground page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    // Has no parent until addLayout below; the cards added before then pass to the page at that
    // call.
    auto* cards = new QGridLayout;
    cards->setSpacing(12);
    const auto card = [&](MetricCardInputs in) {
        auto* c = new MetricCard(clock());
        c->setInputs(in);
        return c;
    };
    MetricCardInputs cpu;
    cpu.label = QStringLiteral("cpu");
    cpu.value = QStringLiteral("42.3%");
    cpu.subline = QStringLiteral("4 cores");
    cpu.style = MetricCardStyle::gauge;
    cpu.percent = 42.3;
    // A copy, so the gauge style carries over from cpu; a field later added to cpu would carry
    // over as well unless it is set again here.
    MetricCardInputs memory = cpu;
    memory.label = QStringLiteral("Memory");
    memory.value = QStringLiteral("92.0%");
    memory.subline = QStringLiteral("7.4G of 8.0G");
    memory.valueColor = ThemeColor::statusCritical;
    memory.percent = 92;
    // 40 s into a warm-up of 60 s, so the mark is drawn at two thirds.
    memory.alertState = MetricAlertState::warming(ago(40), AlertSeverity::critical);
    memory.warmupSeconds = 60;
    MetricCardInputs load;
    load.label = QStringLiteral("Load average");
    load.value = QStringLiteral("0.42 · 0.38 · 0.31");
    load.style = MetricCardStyle::value;
    // Keeps the plain value style of load and brings texts too wide for half the page.
    MetricCardInputs longer = load;
    longer.label = QStringLiteral("A label far too long for its card, cut in the middle");
    longer.value = QStringLiteral("123456789.0 / 987654321.0 requests");
    longer.subline = QStringLiteral("the value shrinks, then is cut");
    cards->addWidget(card(cpu), 0, 0);
    cards->addWidget(card(memory), 0, 1);
    cards->addWidget(card(load), 1, 0);
    cards->addWidget(card(longer), 1, 1);
    column->addLayout(cards);

    auto* header = new PanelHeader(QStringLiteral("Disks"), QStringLiteral("internaldrive"));
    header->setAccessory(new QPushButton(QStringLiteral("Export")));
    column->addWidget(header);
    column->addWidget(new PanelHeader(QStringLiteral("Containers")));
    column->addWidget(new TimeRangeBar(fixture.model(), fleet.healthy.id));

    auto* status = new StatusBar;
    status->setInputs({ QStringLiteral("up 12 days"), QStringLiteral("0.42 · 0.38 · 0.31"), 30,
        QStringLiteral("root@web-1.example.net:22") });
    column->addWidget(status);
    auto* minimal = new StatusBar;
    // Without uptime and load, polling is the sole leading item; 7200 s reads as 120m, since the
    // text has no hours.
    minimal->setInputs({ std::nullopt, std::nullopt, 7200,
        QStringLiteral("deploy@a-very-long-host-name-that-will-not-fit-in-this-narrow-strip.example.net:2222") });
    // The page is 900 wide, so this cap is what makes the long address run out of room.
    minimal->setMaximumWidth(420);
    column->addWidget(minimal);

    auto* strip = new SummaryStrip;
    strip->setCounts({ 12, 9, 2, 7, 3 });
    column->addWidget(strip);
    column->addWidget(new OfflineBanner);
    // The pair is progress and total: it comes out as "1 of 3" in the message checked below.
    AppViewModelTestAccess::setDaemonBulkUpgrade(fixture.model(), AppViewModel::BulkUpgrade { 1, 3 });
    auto* banner = new DaemonUpdateBanner(fixture.model(), &page);
    column->addWidget(banner);
    column->addStretch();

    page.resize(900, 900);
    page.show();
    settleEvents();
    // A child counts as visible only once its window is shown and nothing has hidden it, so this
    // has to follow page.show().
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message()->text(), QStringLiteral("Updating daemons… 1 of 3"));
    // The strip must get at least the width it asks for; the page leaves 900 less two margins of
    // 20, or 860.
    EXPECT_GE(strip->width(), strip->sizeHint().width());
    saveScreenshots(fixture.model(), &page, QStringLiteral("gallery"), QStringLiteral("panels"));
}
