/*
 * Presents one SegmentedControl to assistive technology as a group whose children are radio
 * buttons without widgets of their own. After install(), Qt asks the factory for the group, and
 * the group creates a segment's interface the first time child() is asked for it. Each is
 * registered with Qt and kept by id, so later calls answer the same object until the group's
 * destructor deletes it. Segments store no selection: they read it from the control at each query,
 * and selectionMoved() tells readers when to ask again.
 */
#include "ui/shell/SegmentedControlAccessible.h"

#include "ui/shell/SegmentedControl.h"

#include <QPointer>

namespace {

// One segment: a radio button that is no widget of its own.
class SegmentAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SegmentAccessible(SegmentedControl* control, int index)
        : m_control(control)
        , m_index(index)
    {
    }

    // The guarded pointer turns null when the control is destroyed, so an interface still held by
    // a reader answers as invalid instead of reaching a dead widget.
    bool isValid() const override { return m_control && m_index < m_control->titles().size(); }
    // A segment has no QObject, so events about it must be built from its interface, as
    // selectionMoved() does.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return m_control && m_control->window() ? m_control->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_control.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || kind != QAccessible::Name)
            return {};
        return m_control->titles().at(m_index);
    }
    void setText(QAccessible::Text, const QString&) override { }
    QAccessible::Role role() const override { return QAccessible::RadioButton; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool selected = m_control->selected() == m_index;
        state.checkable = true;
        state.checked = selected;
        state.focusable = true;
        // The control holds the keyboard focus as a whole; the selected segment stands for it, so
        // at most one child reports focus.
        state.focused = selected && m_control->hasFocus();
        state.disabled = !m_control->isEnabled();
        state.invisible = !m_control->isVisible();
        return state;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect segment = m_control->segmentRect(m_index);
        // Accessibility works in screen coordinates, while segmentRect() answers in the control's
        // own.
        return QRect(m_control->mapToGlobal(segment.topLeft()), segment.size());
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& name) override
    {
        // Qt keeps mouse and key input from a disabled widget, but this call comes directly, so
        // the enabled state is checked here. choose() then emits chosen() as for a click.
        if (name == pressAction() && isValid() && m_control->isEnabled())
            m_control->choose(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<SegmentedControl> m_control;
    int m_index;
};

// Qt tries the class names of an object from the most derived upwards, so a subclass of the
// control arrives here under this name too. A null answer leaves the object to other factories.
QAccessibleInterface* segmentedControlFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("SegmentedControl") && object && object->isWidgetType())
        return new SegmentedControlAccessible(static_cast<SegmentedControl*>(object));
    return nullptr;
}

} // namespace

SegmentedControlAccessible::SegmentedControlAccessible(SegmentedControl* control)
    : QAccessibleWidget(control, QAccessible::Grouping)
{
}

SegmentedControlAccessible::~SegmentedControlAccessible()
{
    // Registered interfaces belong to Qt's accessibility cache under their ids; deleting by id
    // removes the entry along with the object.
    for (const QAccessible::Id id : std::as_const(m_segments))
        QAccessible::deleteAccessibleInterface(id);
}

// The cast holds because the constructor takes nothing but a SegmentedControl.
SegmentedControl* SegmentedControlAccessible::control() const
{
    return static_cast<SegmentedControl*>(widget());
}

int SegmentedControlAccessible::childCount() const
{
    return int(control()->titles().size());
}

QAccessibleInterface* SegmentedControlAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    if (const auto found = m_segments.constFind(index); found != m_segments.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto* segment = new SegmentAccessible(control(), index);
    // Registering hands the interface to Qt and yields the id under which it is found again. The
    // hash is mutable because this lookup is const yet fills it.
    m_segments.insert(index, QAccessible::registerAccessibleInterface(segment));
    return segment;
}

// Finds only children that child() has already created; a foreign interface gives -1.
int SegmentedControlAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (auto it = m_segments.constBegin(); it != m_segments.constEnd(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key();
    return -1;
}

QAccessibleInterface* SegmentedControlAccessible::childAt(int x, int y) const
{
    const QPoint local = control()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < childCount(); ++i)
        if (control()->segmentRect(i).contains(local))
            return child(i);
    return nullptr;
}

QAccessibleInterface* SegmentedControlAccessible::focusChild() const
{
    return control()->hasFocus() ? child(control()->selected()) : nullptr;
}

void SegmentedControlAccessible::install()
{
    // A function's static is initialised once, so repeated calls install the factory a single
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(segmentedControlFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Call this after the control's index has changed: the events name the state that changed, and a
// reader then fetches the present value from state().
void SegmentedControlAccessible::selectionMoved(SegmentedControl* control, int previous, int current)
{
    // With no assistive technology listening, no interfaces are created.
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(control);
    if (!group)
        return;
    // The flag marks "checked" as the changed property, not as its new value, so the same state
    // serves the segment losing the check and the one gaining it.
    QAccessible::State checked;
    checked.checked = true;
    for (const int index : { previous, current }) {
        if (QAccessibleInterface* segment = group->child(index)) {
            QAccessibleStateChangeEvent event(segment, checked);
            QAccessible::updateAccessibility(&event);
        }
    }
    // Keyboard focus stays on the control when the selection moves, so Qt reports nothing by
    // itself; the event names the child that now stands for the focus.
    if (control->hasFocus()) {
        QAccessibleEvent focus(control, QAccessible::Focus);
        focus.setChild(current);
        QAccessible::updateAccessibility(&focus);
    }
}
