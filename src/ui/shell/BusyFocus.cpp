/*
 * Parks the keyboard focus on the area itself during a busy spell and hands it on afterwards.
 * begin() records the focused control, the fallback and the area's focus policy, and end() puts
 * the policy back and picks the target. m_busy marks the spell and m_holding that the focus was
 * really taken, so a spell that began with the focus elsewhere ends without moving it.
 */
#include "ui/shell/BusyFocus.h"

#include <QApplication>

#include <utility>

namespace {

bool canTakeFocus(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// The control of `area` that has the focus, or had it last in its window.
QWidget* focusIn(QWidget* area)
{
    for (QWidget* focus : { QApplication::focusWidget(), area->window()->focusWidget() })
        if (focus && (focus == area || area->isAncestorOf(focus)))
            return focus;
    return nullptr;
}

QWidget* firstControlIn(QWidget* area)
{
    // The focus chain is a ring through the whole window, so the walk stops on coming round to the
    // area.
    for (QWidget* widget = area->nextInFocusChain(); widget && widget != area; widget = widget->nextInFocusChain())
        if (area->isAncestorOf(widget) && canTakeFocus(widget))
            return widget;
    return nullptr;
}

} // namespace

BusyFocus::BusyFocus(QWidget* area)
    : m_area(area)
{
}

void BusyFocus::begin(QWidget* fallback)
{
    if (m_busy)
        return;
    m_busy = true;
    QWidget* control = focusIn(m_area);
    if (!control)
        return;
    m_holding = true;
    // If the area itself had the focus there is no control to return to, and end() starts with the
    // fallback.
    m_control = control == m_area ? nullptr : control;
    m_fallback = fallback;
    m_areaPolicy = m_area->focusPolicy();
    m_area->setFocusPolicy(Qt::ClickFocus);
    m_area->setFocus(Qt::OtherFocusReason);
}

QWidget* BusyFocus::end()
{
    const bool holding = std::exchange(m_holding, false);
    if (!std::exchange(m_busy, false) || !holding)
        return nullptr;
    // Focus on a control inside the area also counts as moved by now, and is left there.
    const bool stillHere = focusIn(m_area) == m_area;
    m_area->setFocusPolicy(m_areaPolicy);
    if (!stillHere)
        return nullptr;
    // A control deleted meanwhile reads as null here and fails the test like a hidden one.
    QWidget* target = canTakeFocus(m_control) ? m_control.data()
        : canTakeFocus(m_fallback)            ? m_fallback.data()
                                              : firstControlIn(m_area);
    m_control = nullptr;
    m_fallback = nullptr;
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    return target;
}
