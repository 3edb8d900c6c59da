/*
 * Presents a painted row of choices to assistive technology as a group of radio buttons. A factory
 * makes the group interface for a widget that is also a ChoiceRow, and the group makes one part
 * per choice; names, states and positions are read from the row at the time of asking.
 * choiceMoved() and focusEntered() are the outgoing side, announcing what a reader would not
 * otherwise ask about.
 */
#include "ui/shell/ChoiceRowAccessible.h"

#include "ui/shell/ChoiceRow.h"

#include <QPointer>
#include <QWidget>

namespace {

// One choice: a radio button that is no widget of its own.
class ChoiceAccessible : public PaintedPartAccessible {
public:
    ChoiceAccessible(QWidget* widget, ChoiceRow* row, int index)
        : PaintedPartAccessible(widget, index)
        , m_row(row)
    {
    }

    QAccessible::Role role() const override { return QAccessible::RadioButton; }

protected:
    QString partName() const override { return m_row->choiceName(index()); }
    void addStates(QAccessible::State& state) const override
    {
        const bool chosen = m_row->chosenIndex() == index();
        state.checkable = true;
        state.checked = chosen;
        // The keyboard focus belongs to the widget as a whole, so the chosen choice stands in for
        // it.
        state.focused = chosen && widget()->hasFocus();
    }
    QString actionName() const override { return QAccessibleActionInterface::pressAction(); }
    void act() override { m_row->chooseByUser(index()); }

private:
    ChoiceRow* m_row; // the same object as the widget; used only while that lives
};

QAccessibleInterface* choiceRowFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // ChoiceRow is no QObject, so only a dynamic_cast can find it beside the widget base. For
    // other widgets the null answer leaves the object to other factories.
    if (auto* row = dynamic_cast<ChoiceRow*>(object))
        return new ChoiceRowAccessible(static_cast<QWidget*>(object), row);
    return nullptr;
}

} // namespace

ChoiceRowAccessible::ChoiceRowAccessible(QWidget* widget, ChoiceRow* row)
    : PaintedPartsAccessible(widget, QAccessible::Grouping)
    , m_row(row)
{
}

int ChoiceRowAccessible::childCount() const
{
    return int(m_row->choiceTitles().size());
}

QAccessibleInterface* ChoiceRowAccessible::makePart(int index) const
{
    return new ChoiceAccessible(widget(), m_row, index);
}

QRect ChoiceRowAccessible::partRect(int index) const
{
    return m_row->choiceRect(index);
}

QAccessibleInterface* ChoiceRowAccessible::focusChild() const
{
    return widget()->hasFocus() ? child(m_row->chosenIndex()) : nullptr;
}

void ChoiceRowAccessible::install()
{
    // The static's initialiser runs once, so each later call leaves the factory list as it is.
    static const bool installed = [] {
        QAccessible::installFactory(choiceRowFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void ChoiceRowAccessible::choiceMoved(QWidget* widget, int previous, int current)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(widget);
    if (!group)
        return;
    // The event says which state bit changed, not its new value. The value comes from the row's
    // chosenIndex(), so the row must have moved to the new choice before this is called.
    QAccessible::State checked;
    checked.checked = true;
    for (const int index : { previous, current }) {
        if (QAccessibleInterface* choice = group->child(index)) {
            QAccessibleStateChangeEvent event(choice, checked);
            QAccessible::updateAccessibility(&event);
        }
    }
    if (widget->hasFocus()) {
        QAccessibleEvent focus(widget, QAccessible::Focus);
        focus.setChild(current);
        QAccessible::updateAccessibility(&focus);
    }
}

void ChoiceRowAccessible::focusEntered(QWidget* widget)
{
    if (!QAccessible::isActive())
        return;
    // Queued so that it follows Qt's own focus event for the group, which would otherwise have the
    // last word.
    QPointer<QWidget> guarded(widget);
    QMetaObject::invokeMethod(
        widget,
        [guarded] {
            // The focus may have moved on before this runs; announcing the choice then would draw
            // the reader back to a row the user has left.
            if (!guarded || !guarded->hasFocus())
                return;
            QAccessibleInterface* group = QAccessible::queryAccessibleInterface(guarded);
            auto* face = dynamic_cast<ChoiceRowAccessible*>(group);
            if (!face)
                return;
            QAccessibleEvent focus(guarded, QAccessible::Focus);
            // Read now rather than when queued, so a choice made in between is the one announced.
            focus.setChild(face->m_row->chosenIndex());
            QAccessible::updateAccessibility(&focus);
        },
        Qt::QueuedConnection);
}
