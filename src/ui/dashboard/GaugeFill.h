#pragma once

// The fill of a gauge (a bar's length, a ring's arc) moving to a new
// fraction: eased over 600 ms while the gauge shows, at once while it is
// hidden (nothing to watch move) or with Reduce Motion.
//
//   GaugeFill m_fill { *this, [this] { update(barRect().toAlignedRect()); } };
//   m_fill.moveTo(0.4);
//   painter.drawRect(..., width * m_fill.shown(), ...);

#include <QVariantAnimation>

#include <functional>

class QWidget;

class GaugeFill {
public:
    // `moved` repaints what the fill covers on each step of the motion.
    GaugeFill(QWidget& gauge, std::function<void()> moved);

    double shown() const { return m_shown; }
    void moveTo(double fraction);

    static constexpr int milliseconds = 600;

private:
    QWidget& m_gauge;
    double m_shown = 0;
    QVariantAnimation m_animation;
};
