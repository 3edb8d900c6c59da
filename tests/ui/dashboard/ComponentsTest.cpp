// The shared components as rendered: ring and bar gauges (status colours at
// the thresholds, fill, the timing marks and their one ticker, Reduce
// Motion), the metric card, the panel header and the status bar.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "ui/dashboard/BarGaugeView.h"
#include "ui/dashboard/CircularGaugeView.h"
#include "ui/dashboard/GaugeRules.h"
#include "ui/dashboard/MetricCard.h"
#include "ui/dashboard/PanelHeader.h"
#include "ui/dashboard/StatusBar.h"
#include "ui/dashboard/TimingMarkTicker.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

namespace {

class ComponentsTest : public ::testing::Test {
protected:
    void SetUp() override { showInLook(fixture.model(), Look::light); }
    void TearDown() override { root.setReduceMotion(false); }

    const TarnelTheme& theme() const { return TarnelThemeRoot::current(); }

    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
};

CircularGaugeInputs ring(double value, double diameter = 110)
{
    CircularGaugeInputs in;
    in.value = value;
    in.warningThreshold = 80;
    in.criticalThreshold = 90;
    in.diameter = diameter;
    return in;
}

// The colour at 3 o'clock on the ring, in the middle of its stroke.
QColor ringPixel(CircularGaugeView& gauge)
{
    const QRectF frame = gauge.ringFrame();
    return renderedPixel(&gauge, QPoint(int(frame.right()), int(frame.center().y())));
}

BarGaugeInputs bar(double value, double maxValue)
{
    BarGaugeInputs in;
    in.label = QStringLiteral("/ (ext4)");
    in.value = value;
    in.maxValue = maxValue;
    in.warningThreshold = 80;
    in.criticalThreshold = 90;
    return in;
}

} // namespace

TEST_F(ComponentsTest, RingTakesTheStatusColourAtEachThreshold)
{
    CircularGaugeView gauge(fixture.clock());
    struct Case {
        double value;
        ThemeColor color;
    };
    const Case cases[] = { { 79.9, ThemeColor::statusOK }, { 80, ThemeColor::statusWarning },
        { 90, ThemeColor::statusCritical }, { 150, ThemeColor::statusCritical } };
    // Without motion, each value is drawn where it belongs at once.
    root.setReduceMotion(true);
    gauge.show();
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        for (const Case& c : cases) {
            gauge.setInputs(ring(c.value));
            gauge.resize(gauge.sizeHint());
            settleEvents();
            const QColor expected = theme().color(c.color);
            EXPECT_TRUE(closeColor(ringPixel(gauge), expected, 2))
                << lookName(look).toStdString() << " " << c.value << ": " << describe(ringPixel(gauge));
        }
    }
    showInLook(fixture.model(), Look::light);
    // Empty at 0 and below: the track shows at 3 o'clock, not a status colour.
    gauge.setInputs(ring(-2));
    settleEvents();
    EXPECT_FALSE(closeColor(ringPixel(gauge), theme().statusOK, 20));
    EXPECT_EQ(gauge.shownFraction(), 0);
}

TEST_F(ComponentsTest, RingStrokeWidthAndFigure)
{
    CircularGaugeView gauge(fixture.clock());
    gauge.setInputs(ring(50, 110));
    gauge.resize(gauge.sizeHint());
    gauge.show();
    settleEvents();
    // Along the row through the centre, the stroke on the right is 10 wide.
    const QImage image = gauge.grab().toImage();
    const QRectF frame = gauge.ringFrame();
    int stroke = 0;
    for (int x = int(frame.center().x() + 40); x < image.width(); ++x)
        if (closeColor(image.pixelColor(x, int(frame.center().y())), theme().statusOK, 2))
            ++stroke;
    EXPECT_NEAR(stroke, 10, 1);
    EXPECT_EQ(ringFigureText(gauge.inputs().value), QStringLiteral("50.0%"));
    // The figure is drawn in the status colour in the middle of the ring.
    bool figure = false;
    for (int x = int(frame.left() + 20); x < int(frame.right() - 20); ++x)
        figure = figure || closeColor(image.pixelColor(x, int(frame.center().y())), theme().statusOK, 40);
    EXPECT_TRUE(figure);
}

TEST_F(ComponentsTest, RingAnimatesUnlessReduceMotion)
{
    CircularGaugeView gauge(fixture.clock());
    gauge.setInputs(ring(10));
    gauge.show();
    settleEvents();
    EXPECT_EQ(gauge.shownFraction(), 0.1);
    const int glows = gauge.glowRenderCount();

    // A new value moves the arc from where it stood; the glow takes its length at once.
    gauge.setInputs(ring(70));
    EXPECT_EQ(gauge.shownFraction(), 0.1);
    gauge.repaint();
    EXPECT_EQ(gauge.glowRenderCount(), glows + 1);

    root.setReduceMotion(true);
    gauge.setInputs(ring(30));
    EXPECT_EQ(gauge.shownFraction(), 0.3);
    // The glow is rendered once per value, not per frame.
    gauge.repaint();
    gauge.repaint();
    EXPECT_EQ(gauge.glowRenderCount(), glows + 2);
}

TEST_F(ComponentsTest, BarFillColourAndText)
{
    BarGaugeView gauge(fixture.clock());
    gauge.resize(300, gauge.sizeHint().height());
    gauge.show();
    root.setReduceMotion(true);

    gauge.setInputs(bar(10, 20)); // 50 %
    EXPECT_EQ(gauge.fillRect().width(), 150);
    EXPECT_TRUE(closeColor(renderedPixel(&gauge, QPoint(100, int(gauge.barRect().center().y()))), theme().statusOK, 2));
    gauge.setInputs(bar(16, 20)); // exactly the warning
    EXPECT_TRUE(closeColor(renderedPixel(&gauge, QPoint(100, int(gauge.barRect().center().y()))), theme().statusWarning, 2));

    // No total: no fill, and 0 % against the thresholds.
    gauge.setInputs(bar(50, 0));
    EXPECT_EQ(gauge.fillRect().width(), 0);
    EXPECT_EQ(gauge.statusColor(), theme().statusOK);
    EXPECT_FALSE(closeColor(renderedPixel(&gauge, QPoint(100, int(gauge.barRect().center().y()))), theme().statusOK, 20));
    // Over the total: full, critical.
    gauge.setInputs(bar(30, 20));
    EXPECT_EQ(gauge.fillRect().width(), 300);
    EXPECT_TRUE(closeColor(renderedPixel(&gauge, QPoint(290, int(gauge.barRect().center().y()))), theme().statusCritical, 2));

    gauge.setInputs(bar(0.5, 20));
    EXPECT_EQ(gauge.amountText(), QStringLiteral("512.0M / 20.0G"));
    BarGaugeInputs megabytes = bar(512, 2048);
    megabytes.unit = QStringLiteral("MB");
    gauge.setInputs(megabytes);
    EXPECT_EQ(gauge.amountText(), QStringLiteral("512.0 / 2048.0 MB"));
}

TEST_F(ComponentsTest, TimingMarksFillOverThePeriodOnOneTicker)
{
    TimingMarkTicker& ticker = TimingMarkTicker::shared();
    const QDateTime now = fixture.clock().wallNow();
    CircularGaugeView gauge(fixture.clock());
    CircularGaugeInputs in = ring(95); // a critical arc under a warming mark
    in.alertState = MetricAlertState::warming(now.addSecs(-30), AlertSeverity::warning);
    in.warmupSeconds = 60;
    gauge.setInputs(in);
    gauge.resize(gauge.sizeHint());
    // Hidden: no mark to advance.
    EXPECT_FALSE(ticker.isSubscribed(&gauge));
    gauge.show();
    settleEvents();
    EXPECT_TRUE(ticker.isSubscribed(&gauge));
    EXPECT_TRUE(ticker.isRunning());
    EXPECT_EQ(ticker.intervalMilliseconds(), 100);
    EXPECT_EQ(gauge.timingFraction(), 0.5);

    // The mark runs clockwise from 12 o'clock: half full covers 3 o'clock, not 9.
    const QRectF mark = gauge.timingFrame();
    const QColor warning = theme().statusWarning;
    EXPECT_TRUE(closeColor(renderedPixel(&gauge, QPoint(int(mark.right() - 1), int(mark.center().y()))), warning, 40));
    EXPECT_FALSE(closeColor(renderedPixel(&gauge, QPoint(int(mark.left() + 1), int(mark.center().y()))), warning, 40));

    fixture.clock().advance(45);
    EXPECT_EQ(gauge.timingFraction(), 1);

    // Alerting: no mark, and the ticker stops with its last client.
    in.alertState = MetricAlertState::alerting(now, AlertSeverity::warning);
    gauge.setInputs(in);
    EXPECT_FALSE(gauge.alertTiming().has_value());
    EXPECT_FALSE(ticker.isSubscribed(&gauge));
    EXPECT_FALSE(ticker.isRunning());

    // A bar's line: 2 high just under the bar, a quarter of the width.
    BarGaugeView line(fixture.clock());
    line.resize(200, line.sizeHint().height());
    BarGaugeInputs b = bar(5, 20);
    b.alertState = MetricAlertState::recovering(fixture.clock().wallNow().addSecs(-5), AlertSeverity::critical);
    b.recoverySeconds = 20;
    line.setInputs(b);
    line.show();
    settleEvents();
    EXPECT_EQ(line.timingFraction(), 0.25);
    const int bottom = int(line.barRect().bottom()) + 2;
    EXPECT_TRUE(closeColor(renderedPixel(&line, QPoint(45, bottom)), theme().statusOK, 2));
    EXPECT_FALSE(closeColor(renderedPixel(&line, QPoint(55, bottom)), theme().statusOK, 2));

    // A start in the future reads empty; Reduce Motion ticks once a second.
    b.alertState = MetricAlertState::recovering(fixture.clock().wallNow().addSecs(5), AlertSeverity::critical);
    line.setInputs(b);
    EXPECT_EQ(line.timingFraction(), 0);
    root.setReduceMotion(true);
    EXPECT_EQ(ticker.intervalMilliseconds(), 1000);
    line.hide();
    EXPECT_FALSE(ticker.isRunning());
}

TEST_F(ComponentsTest, MetricCardLabelValueAndGauge)
{
    MetricCard card(fixture.clock());
    MetricCardInputs in;
    in.label = QStringLiteral("cpu");
    in.value = QStringLiteral("42.3%");
    in.style = MetricCardStyle::gauge;
    in.percent = 42.3;
    card.setInputs(in);
    card.resize(320, card.sizeHint().height());
    card.show();
    settleEvents();

    EXPECT_EQ(card.shownLabel(), QStringLiteral("CPU"));
    QHelpEvent help(QEvent::ToolTip, card.labelRect().center().toPoint(), card.mapToGlobal(card.labelRect().center().toPoint()));
    QApplication::sendEvent(&card, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("cpu"));
    QToolTip::hideText();

    // Without a subline: two lines of text, and still 64 high inside the padding.
    const QRectF content = panelContentRect(card.panelRect(), theme());
    EXPECT_GE(content.height(), 64);
    // The gauge: 64 across, right of the text, never a figure in the ring.
    ASSERT_TRUE(card.gauge()->isVisible());
    EXPECT_EQ(card.gauge()->inputs().diameter, 64);
    EXPECT_FALSE(card.gauge()->inputs().showsCenterLabel);
    EXPECT_LE(card.valueRect().right(), card.gauge()->geometry().left() + CircularGaugeView::ringMargin(64));

    // The value style: no gauge; the text takes the whole width.
    in.style = MetricCardStyle::value;
    card.setInputs(in);
    EXPECT_FALSE(card.gauge()->isVisible());
    EXPECT_EQ(card.valueRect().right(), content.right());

    // A long value first shrinks (to 0.6 of 22), then is elided.
    in.value = QStringLiteral("1234567890123456789");
    card.setInputs(in);
    card.resize(260, card.height());
    FittedText shown = card.shownValue();
    EXPECT_LT(shown.font.pixelSize(), 22);
    EXPECT_GE(shown.font.pixelSize(), 14);
    in.value = in.value.repeated(3);
    card.setInputs(in);
    shown = card.shownValue();
    EXPECT_EQ(shown.font.pixelSize(), 14);
    EXPECT_TRUE(shown.text.endsWith(QChar(0x2026)));
}

TEST_F(ComponentsTest, PanelHeaderAndStatusBar)
{
    PanelHeader header(QStringLiteral("Disks"));
    auto* accessory = new QLabel(QStringLiteral("3 mounted"));
    header.setAccessory(accessory);
    header.resize(400, header.sizeHint().height());
    header.show();
    settleEvents();
    EXPECT_EQ(header.titleRect().left(), 0);
    EXPECT_EQ(accessory->geometry().right(), 399);
    header.setSystemImage(QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(header.titleRect().left(), 19);
    bool accent = false;
    const QImage symbol = header.grab().toImage();
    for (int x = 0; x < int(header.symbolRect().right()); ++x)
        for (int y = int(header.symbolRect().top()); y < int(header.symbolRect().bottom()); ++y)
            accent = accent || closeColor(symbol.pixelColor(x, y), theme().text(ThemeColor::accent), 24);
    EXPECT_TRUE(accent);

    StatusBar status;
    status.setInputs({ std::nullopt, std::nullopt, 30, QStringLiteral("root@web-1.example.net:22") });
    status.resize(600, status.sizeHint().height());
    status.show();
    settleEvents();
    QList<StatusBar::PlacedItem> items = status.placedItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].item.label, QStringLiteral("POLL"));
    EXPECT_EQ(items[0].shownValue, QStringLiteral("30s"));
    EXPECT_EQ(items[1].item.label, QStringLiteral("SSH"));
    EXPECT_NEAR(items[1].valueRect.right(), status.capsuleRect().right() - 18, 0.5);

    status.setInputs({ QStringLiteral("up 12 days"), std::nullopt, 120, QStringLiteral("root@a:22") });
    items = status.placedItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].item.label, QStringLiteral("UPTIME"));
    EXPECT_EQ(items[1].shownValue, QStringLiteral("2m"));

    // A long target stays on one line, shortened.
    const int height = status.sizeHint().height();
    const QString target = QStringLiteral("deploy@") + QString(QLatin1Char('x')).repeated(200) + QStringLiteral(".example.net:2222");
    status.setInputs({ QStringLiteral("up 12 days"), QStringLiteral("0.42 · 0.38 · 0.31"), 60, target });
    items = status.placedItems();
    EXPECT_EQ(status.sizeHint().height(), height);
    EXPECT_NE(items.last().shownValue, target);
    EXPECT_TRUE(items.last().shownValue.endsWith(QChar(0x2026)));
    EXPECT_GT(items.last().valueRect.left(), items[2].valueRect.right() + 12);

    // Busybox's whole uptime line: the uptime gives up width, POLL and SSH
    // stay clear of it and whole.
    const QString busybox = QStringLiteral(" 14:02:11 up 12 days,  3:04,  load average: 0.42, 0.38, 0.31");
    status.setInputs({ busybox, QStringLiteral("0.42 · 0.38 · 0.31"), 60, QStringLiteral("root@web-1:22") });
    status.resize(700, status.sizeHint().height());
    items = status.placedItems();
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[0].shownValue.endsWith(QChar(0x2026))) << items[0].shownValue.toStdString();
    EXPECT_EQ(items[2].shownValue, QStringLiteral("1m"));
    EXPECT_EQ(items[3].shownValue, QStringLiteral("root@web-1:22"));
    for (qsizetype i = 0; i + 1 < items.size(); ++i) {
        const double end = QFontMetricsF(theme().numericFont).horizontalAdvance(items[i].shownValue) + items[i].valueRect.left();
        EXPECT_LE(end, items[i].valueRect.right() + 0.5) << i;
        EXPECT_LT(items[i].valueRect.right(), items[i + 1].labelRect.left()) << i;
    }
    EXPECT_LE(items.last().valueRect.right(), status.capsuleRect().right());
    // The uptime gives up width before the SSH target does.
    const QString account = QStringLiteral("tarnel-sudo-pw@127.0.0.1:22922");
    status.setInputs({ busybox, QStringLiteral("0.42 · 0.38 · 0.31"), 60, account });
    status.resize(780, status.sizeHint().height());
    items = status.placedItems();
    EXPECT_TRUE(items[0].shownValue.endsWith(QChar(0x2026))) << items[0].shownValue.toStdString();
    EXPECT_EQ(items[3].shownValue, account);
    EXPECT_LT(items[2].valueRect.right(), items[3].labelRect.left());
    saveScreenshots(fixture.model(), &status, QStringLiteral("status-bar"), QStringLiteral("long-uptime"));
}
