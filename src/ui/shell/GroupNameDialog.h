#pragma once

// The small dialogs that ask for a group's name: "New Group" (Add) and
// "Rename Group" (Rename). Both have a field with the placeholder "Group name"
// and a Cancel button; any button closes the dialog. Callers open it
// window-modal and act on `accepted`.

#include <QDialog>

class QLineEdit;
class QPushButton;

class GroupNameDialog : public QDialog {
    Q_OBJECT

public:
    GroupNameDialog(const QString& title, const QString& actionTitle, const QString& name, QWidget* parent = nullptr);

    QString name() const;
    QLineEdit* field() const { return m_field; }
    QPushButton* actionButton() const { return m_action; }

private:
    QLineEdit* m_field;
    QPushButton* m_action;
};
