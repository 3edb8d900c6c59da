/*
 * Lays out and paints a metric tile around a child ring widget. setInputs stores the texts, passes
 * the thresholds and percentage to the ring and asks for a repaint. The text rectangles are not
 * stored: each is derived from the one above it, starting from the panel's content less the ring's
 * column, so painting, the tooltip and callers get the same positions. The ring's geometry is set
 * by hand and has to be set again after a change of inputs or size.
 */
#include "ui/dashboard/MetricCard.h"

#include "ui/dashboard/CircularGaugeView.h"
#include "ui/shell/AccessibleText.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/PlainText.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace {

constexpr double cardColumnSpacing = 12;
constexpr double lineSpacing = 4;
constexpr double labelTracking = 1.2;
constexpr double valueMinimumScale = 0.6;

QFont labelFont()
{
    return trackedFont(TarnelThemeRoot::current().labelFont, labelTracking);
}

QFont sublineFont()
{
    return textFont(TextStyle::caption2);
}

} // namespace

QString metricCardName(const MetricCardInputs& inputs)
{
    // Uses the label as written, not the capitals that are painted. An empty subline is left out
    // so that the name does not end in a stray comma.
    QStringList texts { inputs.label, inputs.value };
    if (inputs.subline && !inputs.subline->isEmpty())
        texts.append(*inputs.subline);
    return texts.join(QStringLiteral(", "));
}

MetricCard::MetricCard(const Clock& clock, QWidget* parent)
    : PanelWidget(parent)
    , m_gauge(new CircularGaugeView(clock, this))
{
    // Done in the constructor so that it precedes the naming in setInputs.
    AccessibleElement::install();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_gauge->hide();
}

void MetricCard::setInputs(const MetricCardInputs& inputs)
{
    // Compared before m_inputs is overwritten. The size hints depend on the style and on whether a
    // subline exists, not on the wording, so a new value such as "43.1%" repaints without a new
    // layout pass.
    const bool reshaped = inputs.style != m_inputs.style || inputs.subline.has_value() != m_inputs.subline.has_value();
    m_inputs = inputs;
    accessible_text::setName(this, metricCardName(inputs));
    if (inputs.style == MetricCardStyle::gauge) {
        CircularGaugeInputs gauge;
        gauge.value = inputs.percent;
        gauge.warningThreshold = inputs.warningThreshold;
        gauge.criticalThreshold = inputs.criticalThreshold;
        gauge.alertState = inputs.alertState;
        gauge.warmupSeconds = inputs.warmupSeconds;
        gauge.recoverySeconds = inputs.recoverySeconds;
        gauge.diameter = gaugeDiameter;
        gauge.showsCenterLabel = false;
        m_gauge->setInputs(gauge);
    }
    m_gauge->setVisible(inputs.style == MetricCardStyle::gauge);
    placeGauge();
    if (reshaped)
        updateGeometry();
    update();
}

QRectF MetricCard::contentRect() const
{
    return panelContentRect(panelRect(), TarnelThemeRoot::current());
}

QRectF MetricCard::textColumn() const
{
    QRectF column = contentRect();
    // The ring takes 64 points and the gap 12, so the texts lose 76 points on the right.
    if (m_inputs.style == MetricCardStyle::gauge)
        column.setRight(column.right() - gaugeDiameter - cardColumnSpacing);
    return column;
}

double MetricCard::textHeight() const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    double height = textLineHeight(labelFont()) + lineSpacing + textLineHeight(theme.numericLargeFont);
    // A subline that is set but empty still takes its line here, so the tile keeps its height when
    // the text comes and goes.
    if (m_inputs.subline)
        height += lineSpacing + textLineHeight(sublineFont());
    return height;
}

QRectF MetricCard::labelRect() const
{
    const QRectF column = textColumn();
    // Centres the block of lines in the content: a block 52 high in a column of 64 starts 6 below
    // the top.
    const double top = column.top() + (column.height() - textHeight()) / 2;
    return QRectF(column.left(), top, column.width(), textLineHeight(labelFont()));
}

QRectF MetricCard::valueRect() const
{
    const QRectF label = labelRect();
    return QRectF(label.left(), label.bottom() + lineSpacing, label.width(),
        textLineHeight(TarnelThemeRoot::current().numericLargeFont));
}

QRectF MetricCard::sublineRect() const
{
    const QRectF value = valueRect();
    return QRectF(value.left(), value.bottom() + lineSpacing, value.width(), textLineHeight(sublineFont()));
}

FittedText MetricCard::shownValue() const
{
    return fitText(m_inputs.value, TarnelThemeRoot::current().numericLargeFont, valueRect().width(), valueMinimumScale);
}

QString MetricCard::shownLabel() const
{
    // The capitals are made before eliding, because they are wider than the text as written and
    // the cut must be measured on what is drawn.
    return QFontMetricsF(labelFont()).elidedText(m_inputs.label.toUpper(), Qt::ElideMiddle, labelRect().width());
}

void MetricCard::placeGauge()
{
    const QRectF content = contentRect();
    const double margin = CircularGaugeView::ringMargin(gaugeDiameter);
    // The ring's square sits at the trailing edge, centred vertically; its
    // stroke and glow may reach into the card's padding.
    const QRectF ring(content.right() - gaugeDiameter, content.center().y() - gaugeDiameter / 2, gaugeDiameter,
        gaugeDiameter);
    // The widget is larger than the ring by the margin on each side, and toAlignedRect rounds
    // outwards, so the stroke and glow are not cut off by the widget's edge.
    m_gauge->setGeometry(ring.adjusted(-margin, -margin, margin, margin).toAlignedRect());
}

QSize MetricCard::sizeHint() const
{
    const QMargins outer = contentsMargins();
    // The height is at least 64 points, the ring's diameter, so switching styles does not change
    // it while the texts fit. The preferred width is 200 points, or 276 with the ring, plus the
    // margins.
    const double content = std::max(minimumContentHeight, textHeight());
    double width = 200;
    if (m_inputs.style == MetricCardStyle::gauge)
        width += gaugeDiameter + cardColumnSpacing;
    return QSize(int(width) + outer.left() + outer.right(), int(std::ceil(content)) + outer.top() + outer.bottom());
}

QSize MetricCard::minimumSizeHint() const
{
    QSize size = sizeHint();
    // Leaves 40 points for the texts: 116 points in the gauge style and 40 in the value style,
    // plus the margins. The height stays that of sizeHint.
    size.setWidth(contentsMargins().left() + contentsMargins().right()
        + (m_inputs.style == MetricCardStyle::gauge ? int(gaugeDiameter + cardColumnSpacing) : 0) + 40);
    return size;
}

bool MetricCard::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (labelRect().contains(help->pos()) && !m_inputs.label.isEmpty())
            QToolTip::showText(help->globalPos(), plain_text::toolTip(m_inputs.label), this, labelRect().toAlignedRect());
        else
            QToolTip::hideText();
        // The event counts as handled even off the label, so the base class does not add a tooltip
        // of its own.
        return true;
    }
    return PanelWidget::event(event);
}

void MetricCard::paintEvent(QPaintEvent* event)
{
    // The panel goes first because the texts are drawn on top of it.
    PanelWidget::paintEvent(event);
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);

    painter.setFont(labelFont());
    painter.setPen(theme.color(ThemeColor::secondaryLabel));
    painter.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter, shownLabel());

    const FittedText value = shownValue();
    painter.setFont(value.font);
    painter.setPen(theme.color(m_inputs.valueColor));
    painter.drawText(valueRect(), Qt::AlignLeft | Qt::AlignVCenter, value.text);

    if (m_inputs.subline) {
        painter.setFont(sublineFont());
        painter.setPen(theme.color(ThemeColor::tertiaryLabel));
        const QRectF line = sublineRect();
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(sublineFont()).elidedText(*m_inputs.subline, Qt::ElideRight, line.width()));
    }
}

void MetricCard::resizeEvent(QResizeEvent* event)
{
    PanelWidget::resizeEvent(event);
    placeGauge();
}
