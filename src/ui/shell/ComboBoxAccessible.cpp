/*
 * Gives a pop-up a name taken from its label and reports its current text as both value and
 * description. text() puts these together, state() and doAction() judge whether the list is open
 * by the active popup, and the child methods expose the list and, when editable, the field. A
 * connection to the combo box announces each change of index as a change of description.
 */
#include "ui/shell/ComboBoxAccessible.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>

namespace {

QAccessibleInterface* comboBoxFactory(const QString&, QObject* object)
{
    if (auto* combo = qobject_cast<QComboBox*>(object))
        return new ComboBoxAccessible(combo);
    return nullptr;
}

} // namespace

ComboBoxAccessible::ComboBoxAccessible(QComboBox* combo)
    : QAccessibleWidget(combo, QAccessible::ComboBox)
{
    // The value is spoken as the description: tell the reader when it changes.
    m_changes = QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] {
        if (!QAccessible::isActive())
            return;
        QAccessibleEvent event(combo, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    });
}

ComboBoxAccessible::~ComboBoxAccessible()
{
    // The connection hangs on the combo box, not on this interface, which is no QObject. Left in
    // place, it would outlive the interface, and a new one for the same combo box would announce
    // each change twice.
    QObject::disconnect(m_changes);
}

QComboBox* ComboBoxAccessible::combo() const
{
    return static_cast<QComboBox*>(object());
}

QString ComboBoxAccessible::text(QAccessible::Text kind) const
{
    const QString value = combo()->isEditable() && combo()->lineEdit() ? combo()->lineEdit()->text()
                                                                       : combo()->currentText();
    switch (kind) {
    case QAccessible::Name: {
        // The widget's own name, else its label's; a pop-up with neither has
        // only its value to go by.
        const QString name = QAccessibleWidget::text(QAccessible::Name);
        return name.isEmpty() ? value : name;
    }
    case QAccessible::Value:
        return value;
    case QAccessible::Description: {
        // The value comes first, then the widget's own description: "20 seconds" and "Rest between
        // sets" give "20 seconds. Rest between sets". A description equal to the value is spoken
        // once.
        const QString own = QAccessibleWidget::text(QAccessible::Description);
        if (own.isEmpty() || own == value)
            return value;
        return value.isEmpty() ? own : value + QStringLiteral(". ") + own;
    }
    case QAccessible::Accelerator:
        return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
    default:
        return QAccessibleWidget::text(kind);
    }
}

QAccessible::State ComboBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    // Open while its list is the open popup; asked without making the list.
    QWidget* popup = QApplication::activePopupWidget();
    // The popup that QComboBox opens is a child widget of the combo box, so its parent tells whose
    // list is open.
    state.expanded = popup && popup->parentWidget() == combo();
    state.editable = combo()->isEditable();
    return state;
}

int ComboBoxAccessible::childCount() const
{
    // The list it opens, and the field of an editable one.
    return combo()->isEditable() && combo()->lineEdit() ? 2 : 1;
}

QAccessibleInterface* ComboBoxAccessible::child(int index) const
{
    // Index 0 is the list and index 1 the field; childCount() and indexOfChild() must keep to the
    // same numbering, or a reader going from child to parent and back would land elsewhere.
    if (index == 0 && combo()->view())
        return QAccessible::queryAccessibleInterface(combo()->view());
    if (index == 1 && combo()->isEditable() && combo()->lineEdit())
        return QAccessible::queryAccessibleInterface(combo()->lineEdit());
    return nullptr;
}

int ComboBoxAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    if (child->object() == combo()->view())
        return 0;
    if (combo()->isEditable() && child->object() == combo()->lineEdit())
        return 1;
    return -1;
}

QStringList ComboBoxAccessible::actionNames() const
{
    return { showMenuAction(), pressAction() };
}

void ComboBoxAccessible::doAction(const QString& name)
{
    // Both actions do the same and act as a toggle: with the list already open, either one closes
    // it.
    if (name != showMenuAction() && name != pressAction())
        return;
    if (!combo()->isEnabled())
        return;
    QWidget* popup = QApplication::activePopupWidget();
    if (popup && popup->parentWidget() == combo())
        combo()->hidePopup();
    else
        combo()->showPopup();
}

QStringList ComboBoxAccessible::keyBindingsForAction(const QString&) const
{
    // No keys are listed per action; the Down key is given through text() as the accelerator
    // instead.
    return {};
}

void ComboBoxAccessible::install()
{
    // Runs once per process, however many callers ask.
    static const bool installed = [] {
        QAccessible::installFactory(comboBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
