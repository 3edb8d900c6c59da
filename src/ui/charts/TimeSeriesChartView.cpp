/*
 * Draws a chart card and turns pointer movement over it into hover and pan requests. New inputs
 * mark the derived data as stale; the next paint derives the frame and midnights, redraws the plot
 * layer if needed, and lays cursor, guide line, tooltip and loading pill over it. Drag and wheel
 * distances are summed and reach onPan mostly from queued calls, and the window stays as it is
 * until setInputs brings another. Hover and panning exclude each other. The pill keeps the shared
 * animation clock subscribed from when it shows until its fade out ends.
 */
#include "ui/charts/TimeSeriesChartView.h"

#include "ui/charts/ChartSpokenTexts.h"
#include "ui/charts/ChartTooltip.h"
#include "ui/charts/data/ChartAxes.h"
#include "ui/charts/data/ChartHover.h"
#include "ui/charts/data/DeployMarkers.h"
#include "ui/shell/AccessibleText.h"
#include "ui/shell/AnimationClock.h"
#include "ui/shell/IconOnlyHelp.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelTheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include "app/AppViewModel.h"
#include "model/PerfProbe.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

namespace {

// The first counts calls of setInputs, the second counts paints and the third records how long a
// paint took.
const QString bodyProbe = QStringLiteral("TimeSeriesChartView.body");
const QString drawProbe = QStringLiteral("TimeSeriesChartView.Canvas.draw");
const QString canvasProbe = QStringLiteral("TimeSeriesChartView.Canvas");

// Straight distance from the press in logical pixels, whatever the direction; a move of exactly 5
// starts the pan.
constexpr double dragThreshold = 5;

} // namespace

// The fade is a member and a child of the widget at once. Members are destroyed before the QWidget
// base, so it has left the list of children by the time the base deletes them.
TimeSeriesChartView::TimeSeriesChartView(AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_sizes(ChartSizes::forScale(model.settings().chartUIScale))
    , m_hideButton(new QToolButton(this))
{
    AccessibleElement::install();
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_hideButton->setAutoRaise(true);
    setIconOnlyHelp(m_hideButton, tr("Hide this chart"));
    m_hideButton->setCursor(Qt::ArrowCursor);
    m_hideButton->setIconSize(QSize(10, 10));
    m_hideButton->hide();
    tintHideButton();
    // The callback is looked up at the click, so the one from the latest inputs runs.
    connect(m_hideButton, &QToolButton::clicked, this, [this] {
        if (m_inputs.onHide)
            m_inputs.onHide();
    });
    connect(&model, &AppViewModel::settingsChanged, this, &TimeSeriesChartView::followSettings);
    // A child, so that whoever waits for the view's animations finds it.
    m_pillFade.setParent(this);
    m_pillFade.setStartValue(0.0);
    m_pillFade.setEndValue(1.0);
    m_pillFade.setDuration(int(loadingPillFadeSeconds * 1000));
    m_pillFade.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_pillFade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // After a fade in the ring still needs the ticks; only the end of a fade out gives up the
    // clock.
    connect(&m_pillFade, &QVariantAnimation::finished, this, [this] {
        if (!m_pillShown)
            AnimationClock::shared().unsubscribe(this);
        update();
    });
    // This connection lasts as long as the widget, so a tick that comes while no pill is visible
    // has to pass without a repaint.
    connect(&AnimationClock::shared(), &AnimationClock::tick, this, [this] {
        if (loadingPillOpacity() > 0)
            update();
    });
}

double TimeSeriesChartView::loadingPillOpacity() const
{
    return m_pillFade.currentValue().toDouble();
}

void TimeSeriesChartView::finishAnimations()
{
    // The end is where the pill is going, not the animation's direction: a
    // card whose pill never showed keeps the default Forward direction.
    m_pillFade.setCurrentTime(m_pillShown ? m_pillFade.duration() : 0);
    m_pillFade.stop();
    // When no fade was running, stop() changes nothing and finished is not emitted, so the clock
    // has to be given up here as well.
    if (!m_pillShown)
        AnimationClock::shared().unsubscribe(this);
    update();
}

void TimeSeriesChartView::followLoadingPill()
{
    const bool shown = showsLoadingPill(m_inputs);
    // New inputs with the same loading state must neither restart the fade nor subscribe again.
    if (shown == m_pillShown)
        return;
    m_pillShown = shown;
    if (shown)
        AnimationClock::shared().subscribe(this); // the ring turns while the pill shows
    m_pillFade.stop();
    // One animation serves both ways: forward takes the opacity from 0 to 1, backward from 1 to 0.
    m_pillFade.setDirection(shown ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    if (TarnelThemeRoot::reduceMotionEnabled() || !isVisible())
        finishAnimations();
    else
        m_pillFade.start();
}

void TimeSeriesChartView::changeEvent(QEvent* event)
{
    // The theme root sets a new application palette when the look changes.
    if (event->type() == QEvent::PaletteChange) {
        // The icon and the plot layer are images that hold the old colours; the rest of the card
        // reads the theme at each paint.
        tintHideButton();
        invalidatePlotLayer();
    }
    QWidget::changeEvent(event);
}

void TimeSeriesChartView::setInputs(TimeSeriesChartInputs inputs)
{
    PerfProbe::shared().count(bodyProbe);
    // Comes before the steps below, which read m_inputs and not the argument.
    m_inputs = std::move(inputs);
    m_frameValid = false; // derived when next painted: a card out of view does no work
    m_hideButton->setVisible(bool(m_inputs.onHide));
    // Each card's button says which chart it hides; the tool tip stays as shown.
    accessible_text::setName(m_hideButton, m_inputs.hideName.isEmpty() ? tr("Hide this chart") : m_inputs.hideName);
    placeHideButton();
    followLoadingPill();
    invalidatePlotLayer();
    accessible_text::setName(this, m_inputs.title);
    accessible_text::setDescription(this, chartSummary(m_inputs, ChartDateText::shared()));
}

void TimeSeriesChartView::ensureFrame()
{
    // Several setInputs calls between two paints cost one derivation.
    if (m_frameValid)
        return;
    ++m_frameComputations;
    m_frame = chartCardFrame(m_inputs);
    m_midnights = midnightsInWindow(m_inputs.timeWindow, ChartDateText::shared().zone());
    m_frameValid = true;
}

void TimeSeriesChartView::setDeployHover(DeployHoverState* hover)
{
    // Dropping the old connection first means that setting the same state again does not lead to
    // two update calls per change. m_deployHover is a QPointer, so it reads as null once the state
    // is destroyed.
    if (m_deployHover)
        disconnect(m_deployHover, nullptr, this, nullptr);
    m_deployHover = hover;
    if (hover)
        connect(hover, &DeployHoverState::changed, this, qOverload<>(&QWidget::update));
    update();
}

void TimeSeriesChartView::followSettings()
{
    const ChartSizes sizes = ChartSizes::forScale(m_model.settings().chartUIScale);
    // A settings change that leaves the chart scale alone costs neither a new layout nor a redrawn
    // plot.
    if (sizes.multiplier == m_sizes.multiplier)
        return;
    m_sizes = sizes;
    updateGeometry();
    invalidatePlotLayer();
}

void TimeSeriesChartView::invalidatePlotLayer()
{
    m_plotLayerValid = false;
    update();
}

ChartCardLayout TimeSeriesChartView::layoutNow() const
{
    return ChartCardLayout::forSize(QSizeF(size()), ChartCardLayout::headerHeight());
}

QSize TimeSeriesChartView::sizeHint() const
{
    return { 480, int(ChartCardLayout::preferredHeight(m_sizes)) };
}

QSize TimeSeriesChartView::minimumSizeHint() const
{
    // No minimum width, so a layout may shrink the card freely. The height equals that of
    // sizeHint, and the Fixed policy holds the card to it.
    return { 0, int(ChartCardLayout::preferredHeight(m_sizes)) };
}

void TimeSeriesChartView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeHideButton();
    invalidatePlotLayer();
}

void TimeSeriesChartView::tintHideButton()
{
    m_hideButton->setIcon(icons::icon(QStringLiteral("xmark"), TarnelThemeRoot::current().color(ThemeColor::secondaryLabel)));
}

void TimeSeriesChartView::placeHideButton()
{
    const ChartCardLayout layout = layoutNow();
    // A square of 16 at the right end of the header: with its right edge at 400 and its centre at
    // y 14, the button starts at (384, 6).
    m_hideButton->setGeometry(QRectF(layout.header.right() - 16, layout.header.center().y() - 8, 16, 16).toRect());
}

const QImage& TimeSeriesChartView::plotLayer(const ChartCardLayout& layout, qreal ratio)
{
    // Rounded up so that the layer covers a plot of fractional size: 300.5 wide at a ratio of 1.5
    // is 450.75, hence 451 pixels.
    const QSize pixels(int(std::ceil(layout.plot.width() * ratio)), int(std::ceil(layout.plot.height() * ratio)));
    if (m_plotLayerValid && m_plotLayer.size() == pixels && m_plotLayer.devicePixelRatio() == ratio)
        return m_plotLayer;
    // An image of the right size is used again. It still holds the old drawing, which is why it is
    // filled with transparency before painting.
    if (m_plotLayer.size() != pixels)
        m_plotLayer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set on the image, paintPlotLayer can draw in logical coordinates at any pixel
    // density.
    m_plotLayer.setDevicePixelRatio(ratio);
    m_plotLayer.fill(Qt::transparent);
    QPainter painter(&m_plotLayer);
    paintPlotLayer(painter, layout.plot.size(), m_inputs, m_frame, m_midnights, TarnelThemeRoot::current());
    m_plotLayerValid = true;
    return m_plotLayer;
}

void TimeSeriesChartView::paintEvent(QPaintEvent*)
{
    const double start = PerfProbe::now();
    PerfProbe::shared().count(drawProbe);
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const ChartCardLayout layout = layoutNow();
    // Has to run before the chrome and the plot layer, which both read m_frame and m_midnights.
    ensureFrame();
    QPainter painter(this);
    paintCardChrome(painter, QSizeF(size()), layout, m_inputs, m_frame, m_midnights, m_sizes, ChartDateText::shared(), theme);

    const QRectF& plot = layout.plot;
    // An empty plot or a window without span gives no scale to draw by; the chrome and the loading
    // pill are painted all the same.
    const bool drawable = plot.width() > 0 && plot.height() > 0 && m_inputs.timeWindow.span() > 0;
    if (drawable) {
        // The layer at the pixel density painted to: the screen's, or an image's when rendered into one.
        const qreal ratio = std::max(painter.device()->devicePixelRatioF(), painter.deviceTransform().m11());
        painter.drawImage(plot.topLeft(), plotLayer(layout, ratio));
        painter.save();
        painter.translate(plot.topLeft());
        painter.setClipRect(QRectF(QPointF(0, 0), plot.size()));
        const bool cursorShown = m_hover && !m_panning && m_hover->x() >= 0 && m_hover->x() <= plot.width();
        if (cursorShown)
            paintHoverCursor(painter, m_hover->x(), plot.height(), theme);
        if (m_deployHover && m_deployHover->event()) {
            // The guide line is worked out over the card's full width, while the painter now
            // starts at the plot: an x of 140 with the plot's left edge at 40 is drawn at 100.
            if (const std::optional<double> x = guideLineX(*m_deployHover->event(), m_inputs.timeWindow, width()))
                paintDeployGuideLine(painter, *x - plot.left(), 0, plot.height(), theme);
        }
        // Ends the clip and the shift to the plot, so the tooltip is placed in card coordinates
        // and can reach beyond the plot.
        painter.restore();
        if (cursorShown) {
            if (const std::optional<double> date = cursorDate(m_inputs.timeWindow, m_hover->x(), plot.width())) {
                const TooltipReadout readout = tooltipReadout(m_inputs.series, m_inputs.dataGaps, *date);
                const QStringList extra = m_inputs.tooltipExtra ? m_inputs.tooltipExtra(readout.displayedDate) : QStringList();
                const ChartTooltipContent content = chartTooltipContent(readout, m_inputs.unit, extra, ChartDateText::shared());
                const QPointF centre = plot.topLeft() + tooltipCentre(*m_hover, plot.width(), plot.height());
                const QRectF box = chartTooltipBox(centre, chartTooltipSize(content, m_sizes), layout.section);
                paintChartTooltip(painter, box, content, m_sizes, theme);
            }
        }
    }
    // Painted last, so that the pill lies over chart and tooltip. The opacity decides, not the
    // inputs, so the pill is still drawn while it fades out.
    if (const double pill = loadingPillOpacity(); pill > 0)
        paintLoadingPill(painter, layout, theme, pill, AnimationClock::spinnerAngle(AnimationClock::shared().seconds()));
    PerfProbe::shared().recordDuration(canvasProbe, start);
}

void TimeSeriesChartView::updateHover(QPointF plotPoint)
{
    if (!hoverMovedEnough(m_hover, plotPoint))
        return;
    m_hover = plotPoint;
    update();
}

void TimeSeriesChartView::endHover()
{
    if (!m_hover)
        return;
    m_hover.reset();
    update();
}

void TimeSeriesChartView::mousePressEvent(QMouseEvent* event)
{
    const QRectF plot = layoutNow().plot;
    // A press only notes its place; the moves that follow decide whether it becomes a pan.
    if (event->button() == Qt::LeftButton && plot.contains(event->position()))
        m_pressAt = event->position() - plot.topLeft();
    QWidget::mousePressEvent(event);
}

void TimeSeriesChartView::mouseMoveEvent(QMouseEvent* event)
{
    const QRectF plot = layoutNow().plot;
    const QPointF local = event->position() - plot.topLeft();
    if (m_pressAt && (event->buttons() & Qt::LeftButton)) {
        if (!m_panning && QLineF(*m_pressAt, local).length() >= dragThreshold) {
            m_panning = true;
            // Counting from the press keeps the threshold distance in the pan: pressed at 100 and
            // first past the threshold at 106, the pan begins with 6 and the chart does not lag
            // behind the pointer.
            m_lastDragX = m_pressAt->x();
            m_hover.reset();
            update();
        }
        if (m_panning) {
            const double previous = std::exchange(m_lastDragX, local.x());
            m_dragAccumulated += local.x() - previous;
            queueDragFlush();
            return;
        }
    }
    if (m_panning)
        return;
    // A plot without width has no hover at all.
    if (plot.width() > 0 && plot.height() > 0 && plot.contains(event->position()))
        updateHover(local);
    else
        endHover();
}

void TimeSeriesChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressAt.reset();
        if (m_panning) {
            // The flush still queued from the last move later finds nothing accumulated and
            // returns. The hover was dropped when the pan began and comes back with the next move
            // over the plot.
            flushDrag(); // the last moves are not lost
            m_panning = false;
            update();
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void TimeSeriesChartView::leaveEvent(QEvent* event)
{
    if (!m_panning)
        endHover();
    QWidget::leaveEvent(event);
}

void TimeSeriesChartView::wheelEvent(QWheelEvent* event)
{
    const ChartCardLayout layout = layoutNow();
    const std::optional<double> dx = horizontalWheelDelta(event->pixelDelta(), event->angleDelta());
    if (!dx || !layout.section.contains(event->position())) {
        event->ignore(); // vertical scrolling belongs to the scroll area
        return;
    }
    event->accept();
    // Deltas of 12, 8 and 5 that arrive before the queued call runs give one pan by 25.
    m_wheelAccumulated += *dx;
    if (m_wheelFlushQueued)
        return;
    m_wheelFlushQueued = true;
    QMetaObject::invokeMethod(this, &TimeSeriesChartView::flushWheel, Qt::QueuedConnection);
}

void TimeSeriesChartView::queueDragFlush()
{
    if (m_dragFlushQueued)
        return;
    m_dragFlushQueued = true;
    QMetaObject::invokeMethod(this, &TimeSeriesChartView::flushDrag, Qt::QueuedConnection);
}

void TimeSeriesChartView::flushDrag()
{
    // The flag is cleared before onPan runs, so movement that arrives during the callback can
    // queue a flush of its own. The sum is taken even without a callback, so old movement does not
    // turn into a jump once one is set.
    m_dragFlushQueued = false;
    const double accumulated = std::exchange(m_dragAccumulated, 0.0);
    if (!m_inputs.onPan || accumulated == 0)
        return;
    if (const std::optional<double> shift = dragShift(accumulated, layoutNow().plot.width(), m_inputs.timeWindow.span()))
        m_inputs.onPan(*shift);
}

void TimeSeriesChartView::flushWheel()
{
    m_wheelFlushQueued = false;
    const double accumulated = std::exchange(m_wheelAccumulated, 0.0);
    const ChartCardLayout layout = layoutNow();
    // A card narrower than its gutter never pans.
    if (!m_inputs.onPan || !(layout.plot.width() > 0))
        return;
    // Wheel movement is measured against the width of the whole section, a drag against that of
    // the plot.
    if (const std::optional<double> shift = wheelShift(accumulated, layout.section.width(), m_inputs.timeWindow.span()))
        m_inputs.onPan(*shift);
}
