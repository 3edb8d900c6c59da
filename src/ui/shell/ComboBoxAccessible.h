#pragma once

// What screen readers see of a pop-up (QComboBox): a combo box named by its
// label, not by its value. Qt's own interface names a pop-up by its current
// text on Linux, so two pickers side by side ("Warm-up" and "Recovery", both
// on "20 seconds") read alike and neither says what it sets. Here the name is
// the widget's accessible name or its label's text (the label whose buddy it
// is); the current text is its value, and also its description, the one text
// besides the name that Qt's AT-SPI bridge carries, so the reader still says
// it and hears it change while the pop-up has the focus. The list it opens is
// its child, and "Press" or "ShowMenu" opens it, as with Qt's own.

#include <QAccessibleWidget>

class QComboBox;

class ComboBoxAccessible : public QAccessibleWidget {
public:
    explicit ComboBoxAccessible(QComboBox* combo);
    ~ComboBoxAccessible() override;

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

    // Registers the interface with Qt's accessibility (once per process), for
    // every pop-up made after it. Call it before a pop-up takes its name: an
    // interface Qt made for a widget before the factory came is kept.
    static void install();

private:
    QComboBox* combo() const;
    QMetaObject::Connection m_changes;
};
