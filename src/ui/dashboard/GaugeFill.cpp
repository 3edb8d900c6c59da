/*
 * Animates a gauge's shown fraction by storing each animation step in m_shown and then calling the
 * repaint callback.
 */
#include "ui/dashboard/GaugeFill.h"

#include "ui/shell/TarnelThemeRoot.h"

#include <QWidget>

GaugeFill::GaugeFill(QWidget& gauge, std::function<void()> moved)
    : m_gauge(gauge)
{
    // A child of the gauge, so that whoever waits for the view's animations finds it.
    m_animation.setParent(&gauge);
    m_animation.setDuration(milliseconds);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(&m_animation, &QVariantAnimation::valueChanged, &gauge,
        [this, moved = std::move(moved)](const QVariant& value) {
            m_shown = value.toDouble();
            moved();
        });
}

void GaugeFill::moveTo(double fraction)
{
    // Stopping keeps m_shown, so a motion from 0.2 to 0.8 interrupted at 0.5 continues from 0.5.
    // The direct path below does not call moved().
    m_animation.stop();
    if (!m_gauge.isVisible() || TarnelThemeRoot::reduceMotionEnabled()) {
        m_shown = fraction;
        return;
    }
    m_animation.setStartValue(m_shown);
    m_animation.setEndValue(fraction);
    m_animation.start();
}
