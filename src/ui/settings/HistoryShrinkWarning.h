#pragma once

// The box that holds back a shorter history setting: an orange triangle, the
// confirmation title, what confirming does to the stored data, and the
// revert and confirm buttons, on an orange-tinted rounded card. Shown in
// place of the customise row while a shrink waits. When it appears it tells
// assistive technology: its description takes the title and the warning,
// and it is said as a result (SpokenResult: an alert shown, and the text as
// the description of the control with the focus, the size slider).

#include <QWidget>

class QLabel;
class QPushButton;

class HistoryShrinkWarning : public QWidget {
    Q_OBJECT

public:
    explicit HistoryShrinkWarning(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& warning, const QString& revertTitle, const QString& confirmTitle);
    // Sets the accessible description to `text` and says it.
    void announce(const QString& text);

    QLabel* title() const { return m_title; }
    QLabel* warning() const { return m_warning; }
    QPushButton* revertButton() const { return m_revert; }
    QPushButton* confirmButton() const { return m_confirm; }

Q_SIGNALS:
    void revertRequested();
    void confirmRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_warning;
    QPushButton* m_revert;
    QPushButton* m_confirm;
};
