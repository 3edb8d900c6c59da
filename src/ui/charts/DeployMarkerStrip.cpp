#include "ui/charts/DeployMarkerStrip.h"

#include "ui/shell/TarnelTheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QMouseEvent>
#include <QPainter>

DeployMarkerStrip::DeployMarkerStrip(DeployHoverState* hover, QWidget* anchorSpace, QWidget* parent)
    : QWidget(parent)
    , m_hover(hover)
    , m_anchorSpace(anchorSpace)
{
    setMouseTracking(true);
    setFixedHeight(int(deployStripHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A child, so that whoever waits for the view's animations finds it.
    m_hoverAnimation.setParent(this);
    m_hoverAnimation.setStartValue(0.0);
    m_hoverAnimation.setEndValue(1.0);
    m_hoverAnimation.setDuration(int(deployHoverSeconds * 1000));
    m_hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    if (hover) {
        connect(hover, &DeployHoverState::changed, this, &DeployMarkerStrip::followHover);
        followHover();
    }
}

void DeployMarkerStrip::followHover()
{
    const QString hovered = m_hover && m_hover->event() ? m_hover->event()->id() : QString();
    if (hovered != m_hoveredId) {
        m_previousId = std::exchange(m_hoveredId, hovered);
        m_hoverAnimation.stop();
        m_hoverAnimation.setCurrentTime(0);
        if (TarnelThemeRoot::reduceMotionEnabled() || !isVisible())
            finishAnimations();
        else
            m_hoverAnimation.start();
    }
    update();
}

double DeployMarkerStrip::hoverProgress(const PositionedMarker& marker) const
{
    const double progress = m_hoverAnimation.currentValue().toDouble();
    const QString id = marker.event.id();
    if (!m_hoveredId.isEmpty() && id == m_hoveredId)
        return progress;
    if (!m_previousId.isEmpty() && id == m_previousId)
        return 1 - progress;
    return 0;
}

void DeployMarkerStrip::finishAnimations()
{
    m_hoverAnimation.stop();
    m_hoverAnimation.setCurrentTime(m_hoverAnimation.duration());
    update();
}

void DeployMarkerStrip::setMarkers(const QList<DeploymentEvent>& events, ChartWindow window, const QSet<QString>& mutedRepos)
{
    m_markers = positionedMarkers(events, window, mutedRepos);
    update();
}

QPointF DeployMarkerStrip::dotCentre(const PositionedMarker& marker) const
{
    return { deployPlotLeadingInset + deployPlotWidth(width()) * marker.xFraction, deployDotCentreY };
}

QSize DeployMarkerStrip::sizeHint() const
{
    return { 480, int(deployStripHeight) };
}

void DeployMarkerStrip::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(deployPlotLeadingInset, 2, std::max(0.0, width() - deployPlotLeadingInset - deployPlotTrailingInset), 0.5),
        withOpacity(theme.color(ThemeColor::secondaryLabel), 0.15));
    painter.setPen(Qt::NoPen);
    const QColor accent = theme.color(ThemeColor::accent);
    // Hovered dots last, so that one of several on the same spot shows whole.
    for (int pass = 0; pass < 2; ++pass) {
        for (const PositionedMarker& marker : std::as_const(m_markers)) {
            const bool hovered = m_hover && m_hover->isHovered(marker.event);
            if (hovered != (pass == 1))
                continue;
            const DeployDotLook look = deployDotLook(hoverProgress(marker));
            painter.setBrush(withOpacity(accent, look.opacity));
            const QPointF c = dotCentre(marker);
            painter.drawEllipse(QRectF(c.x() - look.diameter / 2, c.y() - look.diameter / 2, look.diameter, look.diameter));
        }
    }
}

void DeployMarkerStrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_hover)
        return;
    const std::optional<qsizetype> nearest = nearestMarker(m_markers, event->position().x(), deployPlotWidth(width()));
    if (!nearest) {
        m_hover->clear();
        return;
    }
    QWidget* space = m_anchorSpace ? m_anchorSpace.data() : window();
    const PositionedMarker& marker = m_markers[*nearest];
    const QPointF dot = dotCentre(marker);
    m_hover->set(marker.event, double(mapTo(space, QPoint(0, 0)).y()),
        double(mapTo(space, QPoint(0, 0)).x()) + dot.x());
}

void DeployMarkerStrip::leaveEvent(QEvent* event)
{
    if (m_hover)
        m_hover->clear();
    QWidget::leaveEvent(event);
}
