/*
 * Draws a header row with a bar under it and keeps the bar's fill in step with its inputs.
 * setInputs stores the inputs and hands the new fraction to m_fill, whose shown value sets the
 * width painted. Colour, amount text and timing mark are worked out from m_inputs whenever they
 * are asked for, so they change at once while the fill may still be moving. The shared ticker
 * repaints the bar while the widget is subscribed, because the mark grows with the clock and not
 * with new inputs.
 */
#include "ui/dashboard/BarGaugeView.h"

#include "app/Clock.h"
#include "ui/dashboard/GaugePainting.h"
#include "ui/dashboard/GaugeRules.h"
#include "ui/dashboard/TimingMarkTicker.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr double rowSpacing = 4;
constexpr double headerSpacing = 8;

} // namespace

BarGaugeView::BarGaugeView(const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_fill(*this, [this] { update(barRect().toAlignedRect()); })
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The tick signal reaches every connected gauge, so each one checks its own subscription
    // before it repaints. The 4 extra pixels take in the timing line, which lies below barRect().
    connect(&TimingMarkTicker::shared(), &TimingMarkTicker::tick, this, [this] {
        if (TimingMarkTicker::shared().isSubscribed(this))
            update(barRect().toAlignedRect().adjusted(0, 0, 0, 4));
    });
}

void BarGaugeView::setInputs(const BarGaugeInputs& inputs)
{
    // Read before m_inputs is replaced, otherwise both fractions would be equal and a visible bar
    // would never move.
    const double oldFraction = barFillFraction(m_inputs.value, m_inputs.maxValue);
    m_inputs = inputs;
    const double fraction = barFillFraction(inputs.value, inputs.maxValue);
    if (fraction != oldFraction || !isVisible())
        m_fill.moveTo(fraction);
    // Comes after the assignment because it derives the mark from m_inputs.
    followTicker();
    update();
}

QColor BarGaugeView::statusColor() const
{
    const double percent = barPercent(m_inputs.value, m_inputs.maxValue);
    return TarnelThemeRoot::current().color(
        statusColorName(thresholdLevel(percent, m_inputs.warningThreshold, m_inputs.criticalThreshold)));
}

QString BarGaugeView::amountText() const
{
    return barAmountText(m_inputs.value, m_inputs.maxValue, m_inputs.unit);
}

std::optional<AlertTiming> BarGaugeView::alertTiming() const
{
    // The leading :: is needed: inside the class the plain name finds this member, which takes no
    // arguments.
    return ::alertTiming(m_inputs.alertState, m_inputs.warmupSeconds, m_inputs.recoverySeconds);
}

double BarGaugeView::timingFraction() const
{
    const std::optional<AlertTiming> timing = alertTiming();
    return timing ? alertTimingFraction(*timing, m_clock.wallNow()) : 0.0;
}

double BarGaugeView::headerHeight() const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    // Rounded up so that the bar below starts on a whole pixel: a 13.6 high header gives 14, and
    // the bar's top lies at 18.
    return std::ceil(std::max(QFontMetricsF(textFont(TextStyle::caption)).height(),
        QFontMetricsF(theme.numericFont).height()));
}

QRectF BarGaugeView::barRect() const
{
    return QRectF(0, headerHeight() + rowSpacing, width(), barHeight);
}

QRectF BarGaugeView::fillRect() const
{
    const QRectF bar = barRect();
    return QRectF(bar.topLeft(), QSizeF(std::max(0.0, bar.width() * m_fill.shown()), bar.height()));
}

// The height counts the timing line whether or not a mark exists, so the layout does not shift
// when a warm-up starts or ends.
QSize BarGaugeView::sizeHint() const
{
    // Room under the bar for the timing line.
    return QSize(240, int(std::ceil(headerHeight() + rowSpacing + barHeight + timingLineGap + timingLineHeight)));
}

QSize BarGaugeView::minimumSizeHint() const
{
    return QSize(80, sizeHint().height());
}

void BarGaugeView::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    const double header = headerHeight();

    // Header: the label at the leading edge, the amount at the trailing edge;
    // the label gives way when both do not fit.
    const QString amount = amountText();
    const double amountWidth = std::ceil(QFontMetricsF(theme.numericFont).horizontalAdvance(amount));
    painter.setPen(theme.color(ThemeColor::secondaryLabel));
    painter.setFont(theme.numericFont);
    painter.drawText(QRectF(width() - amountWidth, 0, amountWidth, header), Qt::AlignRight | Qt::AlignVCenter, amount);
    const QFont labelFont = textFont(TextStyle::caption);
    painter.setFont(labelFont);
    // In a widget 240 wide with an amount 90 wide, the label gets 240 - 90 - 8 = 142. The limit at
    // 0 covers widgets narrower than the amount.
    const double labelWidth = std::max(0.0, width() - amountWidth - headerSpacing);
    painter.drawText(QRectF(0, 0, labelWidth, header), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(labelFont).elidedText(m_inputs.label, Qt::ElideRight, labelWidth));

    const QRectF bar = barRect();
    paintCapsule(painter, bar, theme.hairline);
    // Painted after the track, which spans the full width and would cover the fill.
    paintCapsule(painter, fillRect(), statusColor());
    if (const std::optional<AlertTiming> timing = alertTiming())
        paintTimingLine(painter, bar, alertTimingFraction(*timing, m_clock.wallNow()), theme.color(timing->color));
}

void BarGaugeView::followTicker()
{
    // The flag tells whether a mark exists, not whether the widget is visible. New inputs, showing
    // and hiding each lead here.
    TimingMarkTicker::shared().follow(this, alertTiming().has_value());
}

void BarGaugeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followTicker();
}

void BarGaugeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followTicker();
}
