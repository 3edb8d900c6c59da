/*
 * Runs a widget's opacity and its geometry through two separate animations, so a fade and a move
 * can overlap. showAt() and hide() record the wanted state in m_showing and start what is needed;
 * fadeEnded() then settles the widget to match m_showing, whether the fade ran out or finish() cut
 * it short. m_key and m_placed hold the last request, which is how the next showAt() tells another
 * marker from a new placement of the same one.
 */
#include "ui/detail/DeployTooltipMotion.h"

#include "ui/shell/TarnelThemeRoot.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

DeployTooltipMotion::DeployTooltipMotion(QWidget* tooltip)
    : QObject(tooltip->parent())
    , m_tooltip(tooltip)
    , m_effect(new QGraphicsOpacityEffect(tooltip))
{
    m_effect->setOpacity(1);
    m_effect->setEnabled(false); // drawn directly while opaque
    tooltip->setGraphicsEffect(m_effect);
    // Children, so that whoever waits for the view's animations finds them.
    m_fade.setParent(this);
    m_move.setParent(this);
    m_fade.setDuration(durationMs);
    m_fade.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_effect->setEnabled(true);
        m_effect->setOpacity(value.toDouble());
    });
    connect(&m_fade, &QVariantAnimation::finished, this, &DeployTooltipMotion::fadeEnded);
    m_move.setDuration(durationMs);
    m_move.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_tooltip)
            m_tooltip->setGeometry(value.toRect());
    });
}

double DeployTooltipMotion::opacity() const
{
    // A disabled effect has no say in the drawing, so visibility answers instead: hidden is 0,
    // shown is 1. fadeTo() relies on this for its start value.
    return m_effect->isEnabled() ? m_effect->opacity() : (m_tooltip && m_tooltip->isVisible() ? 1.0 : 0.0);
}

void DeployTooltipMotion::showAt(const QRect& geometry, const QString& key)
{
    if (!m_tooltip)
        return;
    const bool still = TarnelThemeRoot::reduceMotionEnabled();
    // A card that is fading out no longer counts as showing, so it is placed directly and only its
    // fade turns round.
    const bool wasShowing = m_showing && m_tooltip->isVisible();
    const bool otherMarker = wasShowing && key != m_key;
    m_showing = true;
    m_key = key;
    const QRect previous = m_placed;
    m_placed = geometry;
    if (otherMarker && !still) {
        // A move already bound for this place runs on; restarting it would stretch the easing.
        if (m_move.state() != QAbstractAnimation::Running || m_move.endValue().toRect() != geometry) {
            // From where it shows now: new content may have resized the card meanwhile.
            const QRect from = m_move.state() == QAbstractAnimation::Running ? m_move.currentValue().toRect() : previous;
            m_move.stop();
            m_move.setStartValue(from);
            m_move.setEndValue(geometry);
            m_move.start();
        }
    } else if (m_move.state() == QAbstractAnimation::Running && m_move.endValue().toRect() != geometry) {
        m_move.stop(); // placed anew (a resize): no easing from an old place
        m_tooltip->setGeometry(geometry);
    } else if (m_move.state() != QAbstractAnimation::Running) {
        m_tooltip->setGeometry(geometry);
    }
    if (!m_tooltip->isVisible()) {
        // Made transparent before show(), or the card would flash opaque before the fade starts.
        m_effect->setEnabled(true);
        m_effect->setOpacity(0);
        m_tooltip->show();
    }
    m_tooltip->raise();
    if (still) {
        finish();
        return;
    }
    // A fade already on its way to 1 is left alone, so repeated calls do not keep restarting it.
    if (opacity() < 1 && !(m_fade.state() == QAbstractAnimation::Running && m_fade.endValue().toDouble() == 1.0))
        fadeTo(1);
}

void DeployTooltipMotion::hide()
{
    if (!m_showing || !m_tooltip)
        return;
    // Cleared before any fade starts or finishes, since fadeEnded() reads it to choose between
    // opaque and hidden.
    m_showing = false;
    m_key.clear();
    if (!m_tooltip->isVisible())
        return;
    if (TarnelThemeRoot::reduceMotionEnabled()) {
        finish();
        return;
    }
    fadeTo(0);
}

void DeployTooltipMotion::finish()
{
    if (m_move.state() == QAbstractAnimation::Running) {
        const QRect end = m_move.endValue().toRect();
        m_move.stop();
        if (m_tooltip)
            m_tooltip->setGeometry(end);
    }
    m_fade.stop();
    // Stopping a fade midway emits no finished(), so the end state is applied by hand.
    fadeEnded();
}

void DeployTooltipMotion::fadeTo(double opacity)
{
    m_fade.stop();
    // Starts from what is on screen: a hide at 0.4 during a fade in runs from 0.4 to 0, without a
    // jump.
    m_fade.setStartValue(this->opacity());
    m_fade.setEndValue(opacity);
    m_fade.start();
}

void DeployTooltipMotion::fadeEnded()
{
    if (!m_tooltip)
        return;
    if (m_showing) {
        m_effect->setOpacity(1);
        m_effect->setEnabled(false);
    } else {
        // Hidden first: dropping the effect while the card is still visible would show it opaque
        // again.
        m_tooltip->hide();
        m_effect->setOpacity(1);
        m_effect->setEnabled(false);
    }
}
