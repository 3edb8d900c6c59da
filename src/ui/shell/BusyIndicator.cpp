/*
 * Paints a faint full ring with a brighter arc over it, repainting on each tick of the shared
 * animation clock. The widget subscribes to that clock when shown and unsubscribes when hidden.
 */
#include "ui/shell/BusyIndicator.h"

#include "ui/shell/AnimationClock.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QPainter>

BusyIndicator::BusyIndicator(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size, size);
    setAccessibleName(tr("In progress"));
    connect(&AnimationClock::shared(), &AnimationClock::tick, this, [this] { update(); });
}

void BusyIndicator::setColor(ThemeColor color)
{
    m_color = color;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the size but stays at least 1.5: size 14 gives 1.75, size 8 gives 1.5.
    const double pen = std::max(1.5, m_size / 8.0);
    const QRectF frame = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(withOpacity(theme.color(m_color), 0.25), pen));
    painter.drawEllipse(frame);
    const double angle = TarnelThemeRoot::reduceMotionEnabled() ? 0 : AnimationClock::spinnerAngle(AnimationClock::shared().seconds());
    painter.setPen(QPen(theme.color(m_color), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Angle 0
    // therefore starts at the top, angle 90 at three o'clock, and the negative span runs 100
    // degrees clockwise.
    painter.drawArc(frame, int((90 - angle) * 16), -100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!TarnelThemeRoot::reduceMotionEnabled())
        AnimationClock::shared().subscribe(this);
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Done whatever Reduce Motion says now, as it may have changed since the show.
    AnimationClock::shared().unsubscribe(this);
}
