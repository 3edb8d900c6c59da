/*
 * Connects widgets that also inherit AccessibleElement to Qt's accessibility layer. install()
 * registers a factory, which wraps such a widget in an ElementAccessible; this asks the element
 * for role, states, children and its own action, and leaves the rest to QAccessibleWidget. Element
 * and interface point at each other, and each one's destructor deals with the other's pointer, so
 * either may go first.
 */
#include "ui/shell/AccessibleElement.h"

#include <QAccessibleWidget>
#include <QWidget>

class ElementAccessible : public QAccessibleWidget {
public:
    ElementAccessible(QWidget* widget, AccessibleElement* element)
        : QAccessibleWidget(widget, element->accessibleRole())
        , m_element(element)
    {
        m_element->m_interface = this;
    }
    ~ElementAccessible() override { m_element->m_interface = nullptr; }

    QAccessible::Role role() const override { return m_element->accessibleRole(); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        m_element->addAccessibleStates(state);
        return state;
    }

    // The three child methods test the same condition, so a child left out of the count cannot be
    // found by index or position either.
    int childCount() const override { return m_element->accessibleChildrenShown() ? QAccessibleWidget::childCount() : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return m_element->accessibleChildrenShown() ? QAccessibleWidget::child(index) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        return m_element->accessibleChildrenShown() ? QAccessibleWidget::childAt(x, y) : nullptr;
    }

    // The element's own action first: assistive technology takes the first as the default.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (const QString own = m_element->accessibleActionName(); !own.isEmpty())
            names.prepend(own);
        return names;
    }
    void doAction(const QString& name) override
    {
        // An element without an action has an empty name, which an empty request must not match.
        // On a disabled widget the element's own action is dropped here and not passed on to the
        // base class.
        if (!name.isEmpty() && name == m_element->accessibleActionName()) {
            if (widget()->isEnabled())
                m_element->doAccessibleAction();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    AccessibleElement* m_element; // the same object as the widget
};

namespace {

QAccessibleInterface* elementFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // A cast across to a second base class, which succeeds only for widgets that inherit
    // AccessibleElement too. Null leaves the object to Qt's other factories.
    if (auto* element = dynamic_cast<AccessibleElement*>(object))
        return new ElementAccessible(static_cast<QWidget*>(object), element);
    return nullptr;
}

} // namespace

AccessibleElement::~AccessibleElement()
{
    // Deleting the interface runs its destructor, which writes to m_interface through the element,
    // so this has to happen while the element still exists.
    if (m_interface)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_interface));
}

void AccessibleElement::install()
{
    // The static's initialiser runs once, so repeated calls register the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(elementFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void AccessibleElement::statesChanged(QWidget* widget, const QAccessible::State& changed)
{
    if (!QAccessible::isActive())
        return;
    // A bit set in `changed` means that the state changed, not that it is now on; the current
    // value is read from state().
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}
