/*
 * Announces that a control discloses something and whether it is open, both as accessibility state
 * bits and, while it has the focus, as a temporary description. setExpanded passes a real change
 * to stateChanged, which sends the notice and swaps the description; the widget's own text waits
 * in a dynamic property until the shared event filter sees the focus leave. addStates answers
 * queries from m_expanded, so that must be set before the change is announced.
 */
#include "ui/shell/DisclosureButton.h"

#include <QEvent>
#include <QWidget>

namespace {

// The widget's own description, kept while it says its new state.
constexpr char describedState[] = "tarnelOwnDescriptionBeforeState";

// Gives a disclosure its own description back as the focus leaves it.
class StateDescriptionReset : public QObject {
public:
    static StateDescriptionReset* instance()
    {
        // One filter can serve all disclosures because it holds no data: the saved text lives on
        // the watched widget.
        static auto* reset = new StateDescriptionReset;
        return reset;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut) {
            auto* widget = static_cast<QWidget*>(watched);
            // An empty description is still a valid QVariant, so validity tells whether one was
            // saved.
            if (const QVariant own = widget->property(describedState); own.isValid()) {
                // An invalid QVariant removes the dynamic property, so the next change saves the
                // description afresh.
                widget->setProperty(describedState, QVariant());
                widget->setAccessibleDescription(own.toString());
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace disclosure {

QString stateText(bool expanded)
{
    return expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed");
}

void addStates(QAccessible::State& state, bool expanded)
{
    state.expandable = true;
    state.expanded = expanded;
    state.collapsed = !expanded;
}

void stateChanged(QWidget* widget, bool expanded)
{
    // A set bit here means that the state changed, not that it holds; the two flip together.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    AccessibleElement::statesChanged(widget, changed);
    if (!widget->hasFocus())
        return;
    // On a second change during the same focus the description is already a state text, say
    // "expanded", and must not be saved as the widget's own.
    if (!widget->property(describedState).isValid()) {
        widget->setProperty(describedState, widget->accessibleDescription());
        widget->installEventFilter(StateDescriptionReset::instance());
    }
    widget->setAccessibleDescription(stateText(expanded));
}

} // namespace disclosure

DisclosureButton::DisclosureButton(const QString& title, QWidget* parent)
    : QToolButton(parent)
{
    AccessibleElement::install();
    setText(title);
    setAccessibleName(title);
}

void DisclosureButton::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    disclosure::stateChanged(this, expanded);
}

void DisclosureButton::addAccessibleStates(QAccessible::State& state) const
{
    disclosure::addStates(state, m_expanded);
}

QString DisclosureButton::accessibleActionName() const
{
    return QAccessibleActionInterface::pressAction();
}
