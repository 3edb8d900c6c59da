#include "ui/shell/ChoiceRowAccessible.h"

#include "ui/shell/ChoiceRow.h"

#include <QPointer>
#include <QWidget>

namespace {

// One choice: a radio button that is no widget of its own.
class ChoiceAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ChoiceAccessible(QWidget* widget, ChoiceRow* row, int index)
        : m_widget(widget)
        , m_row(row)
        , m_index(index)
    {
    }

    bool isValid() const override { return m_widget && m_index < m_row->choiceTitles().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return m_widget && m_widget->window() ? m_widget->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_widget.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || kind != QAccessible::Name)
            return {};
        return m_row->choiceName(m_index);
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
        const bool chosen = m_row->chosenIndex() == m_index;
        state.checkable = true;
        state.checked = chosen;
        state.focusable = true;
        state.focused = chosen && m_widget->hasFocus();
        state.disabled = !m_widget->isEnabled();
        state.invisible = !m_widget->isVisible();
        return state;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect choice = m_row->choiceRect(m_index);
        return QRect(m_widget->mapToGlobal(choice.topLeft()), choice.size());
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid() && m_widget->isEnabled())
            m_row->chooseByUser(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> m_widget;
    ChoiceRow* m_row; // the same object as m_widget; used only while that lives
    int m_index;
};

QAccessibleInterface* choiceRowFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto* row = dynamic_cast<ChoiceRow*>(object))
        return new ChoiceRowAccessible(static_cast<QWidget*>(object), row);
    return nullptr;
}

} // namespace

ChoiceRowAccessible::ChoiceRowAccessible(QWidget* widget, ChoiceRow* row)
    : QAccessibleWidget(widget, QAccessible::Grouping)
    , m_row(row)
{
}

ChoiceRowAccessible::~ChoiceRowAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_choices))
        QAccessible::deleteAccessibleInterface(id);
}

int ChoiceRowAccessible::childCount() const
{
    return int(m_row->choiceTitles().size());
}

QAccessibleInterface* ChoiceRowAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    if (const auto found = m_choices.constFind(index); found != m_choices.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto* choice = new ChoiceAccessible(widget(), m_row, index);
    m_choices.insert(index, QAccessible::registerAccessibleInterface(choice));
    return choice;
}

int ChoiceRowAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (auto it = m_choices.constBegin(); it != m_choices.constEnd(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key();
    return -1;
}

QAccessibleInterface* ChoiceRowAccessible::childAt(int x, int y) const
{
    const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < childCount(); ++i)
        if (m_row->choiceRect(i).contains(local))
            return child(i);
    return nullptr;
}

QAccessibleInterface* ChoiceRowAccessible::focusChild() const
{
    return widget()->hasFocus() ? child(m_row->chosenIndex()) : nullptr;
}

void ChoiceRowAccessible::install()
{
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
    QPointer<QWidget> guarded(widget);
    QMetaObject::invokeMethod(
        widget,
        [guarded] {
            if (!guarded || !guarded->hasFocus())
                return;
            QAccessibleInterface* group = QAccessible::queryAccessibleInterface(guarded);
            auto* face = dynamic_cast<ChoiceRowAccessible*>(group);
            if (!face)
                return;
            QAccessibleEvent focus(guarded, QAccessible::Focus);
            focus.setChild(face->m_row->chosenIndex());
            QAccessible::updateAccessibility(&focus);
        },
        Qt::QueuedConnection);
}
