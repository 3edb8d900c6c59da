/*
 * Holds guarded pointers to the focused control and a fallback, and later focuses the first that
 * can still take it. Each remember replaces the pair and restore uses it up, so a second restore
 * returns null.
 */
#include "ui/shell/FocusReturn.h"

#include <QApplication>

namespace {

bool canTakeFocus(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

} // namespace

void FocusReturn::remember(QWidget* window, QWidget* fallback)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !window->isAncestorOf(focus))
        focus = window->focusWidget();
    m_widget = focus && (focus == window || window->isAncestorOf(focus)) ? focus : nullptr;
    m_fallback = fallback;
}

QWidget* FocusReturn::restore()
{
    QWidget* target = canTakeFocus(m_widget) ? m_widget.data() : canTakeFocus(m_fallback) ? m_fallback.data() : nullptr;
    // Forgotten before the focus moves, so that a remember made by a focus handler is not wiped.
    forget();
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    return target;
}

void FocusReturn::forget()
{
    m_widget = nullptr;
    m_fallback = nullptr;
}
