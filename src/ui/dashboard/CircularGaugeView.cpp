/*
 * Draws a ring gauge in layers, with optional captions below, and derives its geometry from the
 * diameter. setInputs stores the inputs, sends the new fraction to m_fill and asks for a new
 * layout when the size may change. ringFrame is the base of the other rectangles: the timing mark
 * is inset from it and the captions hang below it. sizeHint and captionRect add up the same
 * spacings separately, so a change to one must be made in the other. Ticks from the shared ticker
 * repaint the timing mark between inputs.
 */
#include "ui/dashboard/CircularGaugeView.h"

#include "app/Clock.h"
#include "ui/dashboard/GaugeRules.h"
#include "ui/dashboard/TimingMarkTicker.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr double captionSpacing = 6;
// The timing mark keeps 3 points inside the status arc's inner edge, so that
// it shows also where it has the arc's own colour.
constexpr double timingGap = 3;

QFont titleFont()
{
    return textFont(TextStyle::caption, QFont::Medium);
}

QFont subtitleFont()
{
    return textFont(TextStyle::caption2);
}

} // namespace

// The fill's callback repaints 12 pixels beyond the ring's square, as the stroke reaches outside
// it.
CircularGaugeView::CircularGaugeView(const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_fill(*this, [this] { update(ringFrame().toAlignedRect().adjusted(-12, -12, 12, 12)); })
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&TimingMarkTicker::shared(), &TimingMarkTicker::tick, this, [this] {
        if (TimingMarkTicker::shared().isSubscribed(this))
            update(timingFrame().toAlignedRect().adjusted(-2, -2, 2, 2));
    });
}

double CircularGaugeView::ringMargin(double diameter)
{
    // The same width, stroke plus 4, is passed to m_glow.paint in paintEvent. Both must change
    // together, or the room kept no longer fits the glow.
    return GlowImage::margin(ringLineWidth(diameter) + 4);
}

void CircularGaugeView::setInputs(const CircularGaugeInputs& inputs)
{
    // Compared before m_inputs is replaced. These three inputs are the ones sizeHint reads, so a
    // new value or alert state causes no layout pass.
    const bool resized = inputs.diameter != m_inputs.diameter || inputs.title != m_inputs.title
        || inputs.subtitle != m_inputs.subtitle;
    const double oldFraction = ringFillFraction(m_inputs.value);
    m_inputs = inputs;
    const double fraction = ringFillFraction(inputs.value);
    if (fraction != oldFraction || !isVisible())
        m_fill.moveTo(fraction);
    if (resized)
        updateGeometry();
    followTicker();
    update();
}

QColor CircularGaugeView::statusColor() const
{
    const ThresholdLevel level = thresholdLevel(m_inputs.value, m_inputs.warningThreshold, m_inputs.criticalThreshold);
    return TarnelThemeRoot::current().color(statusColorName(level));
}

std::optional<AlertTiming> CircularGaugeView::alertTiming() const
{
    return ::alertTiming(m_inputs.alertState, m_inputs.warmupSeconds, m_inputs.recoverySeconds);
}

double CircularGaugeView::timingFraction() const
{
    const std::optional<AlertTiming> timing = alertTiming();
    return timing ? alertTimingFraction(*timing, m_clock.wallNow()) : 0.0;
}

QRectF CircularGaugeView::ringFrame() const
{
    const double d = m_inputs.diameter;
    // Centred across the width but fixed at the top: a diameter of 64 in a widget 100 wide starts
    // at x = 18, and extra height stays below.
    return QRectF((width() - d) / 2, ringMargin(d), d, d);
}

QRectF CircularGaugeView::timingFrame() const
{
    // Half the stroke lies inside the ring's square, so a stroke of 6 gives an inset of 3 + 3 = 6
    // and turns a square of 64 into one of 52.
    const double inset = ringLineWidth(m_inputs.diameter) / 2 + timingGap;
    return ringFrame().adjusted(inset, inset, -inset, -inset);
}

QRectF CircularGaugeView::captionRect(int line) const
{
    const QRectF ring = ringFrame();
    double top = ring.bottom() + ringMargin(m_inputs.diameter) / 2 + captionSpacing;
    if (line == 1 && m_inputs.title)
        top += QFontMetricsF(titleFont()).height() + captionSpacing;
    const QFont font = line == 0 ? titleFont() : subtitleFont();
    return QRectF(0, top, width(), QFontMetricsF(font).height());
}

QSize CircularGaugeView::sizeHint() const
{
    const double d = m_inputs.diameter;
    const double margin = ringMargin(d);
    double w = d + 2 * margin;
    double h = d + 2 * margin;
    // Captions start halfway into the lower margin, so only half of it is counted. With a diameter
    // of 64 and a margin of 10, the height before captions is 79 instead of 84.
    if (m_inputs.title || m_inputs.subtitle)
        h = d + margin + margin / 2;
    if (m_inputs.title) {
        w = std::max(w, QFontMetricsF(titleFont()).horizontalAdvance(*m_inputs.title));
        h += captionSpacing + QFontMetricsF(titleFont()).height();
    }
    if (m_inputs.subtitle) {
        w = std::max(w, QFontMetricsF(subtitleFont()).horizontalAdvance(*m_inputs.subtitle));
        h += captionSpacing + QFontMetricsF(subtitleFont()).height();
    }
    // Rounded up, since cutting off a fraction could clip a caption.
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void CircularGaugeView::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = ringFrame();
    const double line = ringLineWidth(m_inputs.diameter);
    const QColor status = statusColor();

    paintCircle(painter, frame, theme.hairline, line);
    // Lies over the track and under the status arc. It takes its length from the input value,
    // while the arc below uses the moving m_fill.shown().
    m_glow.paint(painter, frame, ringFillFraction(m_inputs.value), theme.accentGlow, line + 4, 0.35);
    paintArc(painter, frame, m_fill.shown(), status, line);
    if (const std::optional<AlertTiming> timing = alertTiming())
        paintTimingRing(painter, timingFrame(), alertTimingFraction(*timing, m_clock.wallNow()), theme.color(timing->color));

    if (m_inputs.showsCenterLabel) {
        QFont figure = monospacedFont(1, QFont::DemiBold);
        // Replaces the size of 1 given to monospacedFont above. QFont rejects pixel sizes of 0 or
        // less, hence the lower limit for very small diameters.
        figure.setPixelSize(std::max(1, int(std::lround(ringFigurePixelSize(m_inputs.diameter)))));
        painter.setFont(figure);
        painter.setPen(theme.text(
            statusColorName(thresholdLevel(m_inputs.value, m_inputs.warningThreshold, m_inputs.criticalThreshold))));
        const QString text = ringFigureText(m_inputs.value);
        // Inset by the whole stroke width on each side, so a long figure is elided before it
        // touches the arc.
        const QRectF inner = frame.adjusted(line, line, -line, -line);
        painter.drawText(inner, Qt::AlignCenter, QFontMetricsF(figure).elidedText(text, Qt::ElideRight, inner.width()));
    }
    if (m_inputs.title) {
        painter.setFont(titleFont());
        painter.setPen(theme.color(ThemeColor::secondaryLabel));
        painter.drawText(captionRect(0), Qt::AlignHCenter | Qt::AlignTop, *m_inputs.title);
    }
    if (m_inputs.subtitle) {
        painter.setFont(subtitleFont());
        painter.setPen(theme.color(ThemeColor::tertiaryLabel));
        painter.drawText(captionRect(1), Qt::AlignHCenter | Qt::AlignTop, *m_inputs.subtitle);
    }
}

void CircularGaugeView::followTicker()
{
    // Must run again after each change of m_inputs, as the mark's presence is worked out here and
    // not stored.
    TimingMarkTicker::shared().follow(this, alertTiming().has_value());
}

void CircularGaugeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followTicker();
}

void CircularGaugeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followTicker();
}
