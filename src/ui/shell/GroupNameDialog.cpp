/*
 * Lays out a heading, one name field and two buttons, and reports the outcome through the signals
 * of QDialog. name() hands out the text exactly as typed, neither trimmed nor checked, so an empty
 * name can be accepted too.
 */
#include "ui/shell/GroupNameDialog.h"

#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelTheme.h"
#include "ui/shell/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

GroupNameDialog::GroupNameDialog(const QString& title, const QString& actionTitle, const QString& name, QWidget* parent)
    : QDialog(parent)
    , m_field(new QLineEdit(name))
    , m_action(new QPushButton(actionTitle))
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("groupNameDialog"));
    auto* heading = plain_text::label(title);
    heading->setFont(textFont(TextStyle::headline));
    m_field->setPlaceholderText(QStringLiteral("Group name"));
    // No label shows beside the field: the placeholder's words name it.
    m_field->setAccessibleName(QStringLiteral("Group name"));
    m_field->setObjectName(QStringLiteral("groupName"));
    m_field->setMinimumWidth(260);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    m_action->setObjectName(QStringLiteral("action"));
    // Enter in the field presses the default button, so a name can be typed and accepted without
    // leaving the keyboard.
    m_action->setDefault(true);
    setButtonProminent(m_action);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_action, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_action);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(heading);
    layout->addWidget(m_field);
    // The buttons were put into a row that had no widget yet; they become the dialog's children
    // here and are deleted with it.
    layout->addLayout(buttons);
    // Typing starts in the name, replacing the old one of a renamed group.
    m_field->selectAll();
    // The dialog is not shown yet: this makes the field its focus widget, which gets the focus
    // when the window becomes active.
    m_field->setFocus(Qt::OtherFocusReason);
}

QString GroupNameDialog::name() const
{
    return m_field->text();
}
