#include "ui/detail/PopoverFrame.h"

#include "ui/shell/FocusOrder.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QPainter>
#include <QVBoxLayout>

PopoverFrame::PopoverFrame(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    AccessibleElement::install();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    // The layout sets the window's size from its content's, each time the
    // content changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void PopoverFrame::setContent(QWidget* content)
{
    layout()->addWidget(content);
}

void PopoverFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // A popup takes the keyboard but Qt focuses nothing in it unless it has a
    // focus widget already: this one becomes it as the popup opens.
    if (!focusWidget() || !isAncestorOf(focusWidget()))
        focus_order::focusFirst(this);
    // Opened from the keyboard, it shows its focus ring from the start, as
    // its window does.
    if (parentWidget() && parentWidget()->window()->testAttribute(Qt::WA_KeyboardFocusChange))
        setAttribute(Qt::WA_KeyboardFocusChange);
}

QColor popoverEdgeColor(const TarnelTheme& theme)
{
    // Stronger than a button's edge, which is made for white faces: it reads
    // at 3:1 on the window colour the popover is filled with.
    return withOpacity(theme.color(ThemeColor::label), 0.56);
}

void PopoverFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(popoverEdgeColor(TarnelThemeRoot::current()), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
