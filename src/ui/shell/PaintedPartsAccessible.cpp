/*
 * Gives assistive tools a child interface for each painted part of a widget. The widget's
 * interface makes a part when it is first asked for, registers it with QAccessible and remembers
 * its id by index. A part stores just the widget and its index, and looks up the widget's
 * interface anew for its place and validity, so it can outlive the widget or a shrinking count and
 * then reports itself invalid.
 */
#include "ui/shell/PaintedPartsAccessible.h"

#include <QWidget>

PaintedPartsAccessible::PaintedPartsAccessible(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role)
{
}

PaintedPartsAccessible::~PaintedPartsAccessible()
{
    // Registering handed the parts to QAccessible's cache, so they are deleted through it by id
    // and not directly.
    for (const QAccessible::Id id : std::as_const(m_parts))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* PaintedPartsAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    if (const auto found = m_parts.constFind(index); found != m_parts.constEnd())
        return QAccessible::accessibleInterface(*found);
    QAccessibleInterface* part = makePart(index);
    // Keeping the id makes later calls return the same object, which indexOfChild relies on when
    // it compares pointers.
    m_parts.insert(index, QAccessible::registerAccessibleInterface(part));
    return part;
}

int PaintedPartsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (auto it = m_parts.constBegin(); it != m_parts.constEnd(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key() < childCount() ? it.key() : -1;
    return -1;
}

QAccessibleInterface* PaintedPartsAccessible::childAt(int x, int y) const
{
    const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
    for (int index = 0; index < childCount(); ++index)
        if (partRect(index).contains(local))
            return child(index);
    return nullptr;
}

PaintedPartAccessible::PaintedPartAccessible(QWidget* widget, int index)
    : m_widget(widget)
    , m_index(index)
{
}

const PaintedPartsAccessible* PaintedPartAccessible::parts() const
{
    return m_widget ? dynamic_cast<PaintedPartsAccessible*>(QAccessible::queryAccessibleInterface(m_widget.data()))
                    : nullptr;
}

bool PaintedPartAccessible::isValid() const
{
    const PaintedPartsAccessible* whole = parts();
    // Computed on each call, so a part turns valid again if the count grows back past its index.
    return whole && m_index < whole->childCount();
}

QWindow* PaintedPartAccessible::window() const
{
    return m_widget && m_widget->window() ? m_widget->window()->windowHandle() : nullptr;
}

QAccessibleInterface* PaintedPartAccessible::parent() const
{
    return QAccessible::queryAccessibleInterface(m_widget.data());
}

QString PaintedPartAccessible::text(QAccessible::Text kind) const
{
    if (!isValid() || kind != QAccessible::Name)
        return {};
    return partName();
}

QAccessible::State PaintedPartAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.focusable = true;
    addStates(state);
    // Set after addStates, so a subclass cannot override what the widget says about being enabled
    // or visible.
    state.disabled = !m_widget->isEnabled();
    state.invisible = !m_widget->isVisible();
    return state;
}

QRect PaintedPartAccessible::rect() const
{
    if (!isValid())
        return {};
    const QRect part = parts()->partRect(m_index);
    return QRect(m_widget->mapToGlobal(part.topLeft()), part.size());
}

void* PaintedPartAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters: the class has two bases, and the caller treats the void pointer as the
    // action interface, whose address differs from that of the whole object.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

void PaintedPartAccessible::doAction(const QString& name)
{
    // Checked at the time of the call, since a screen reader may still hold a part whose widget
    // has since been disabled or lost that index.
    if (name == actionName() && isValid() && m_widget->isEnabled())
        act();
}
