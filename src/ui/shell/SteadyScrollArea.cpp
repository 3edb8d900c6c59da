#include "ui/shell/SteadyScrollArea.h"

SteadyScrollArea::SteadyScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
}

bool SteadyScrollArea::focusNextPrevChild(bool next)
{
    // Called for Tab, and by Qt for a focus holder it has just disabled.
    const QWidget* holder = focusWidget();
    if (holder && !holder->isEnabled())
        return QWidget::focusNextPrevChild(next);
    return QScrollArea::focusNextPrevChild(next);
}
