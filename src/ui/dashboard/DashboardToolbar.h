#pragma once

// The dashboard's items in the main window's toolbar: the search field
// ("Search servers..."), the monitoring toggle (a pause symbol in orange
// while monitoring, "Stop Monitoring"; a play symbol in green otherwise,
// "Start Monitoring") and the add button ("Add Server").

#include <QWidget>

class QLineEdit;
class QToolButton;

class DashboardToolbar : public QWidget {
    Q_OBJECT

public:
    explicit DashboardToolbar(QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QToolButton* monitoringToggle() const { return m_toggle; }
    QToolButton* addButton() const { return m_add; }

    // Shows the toggle for the model's monitoring state (and the theme's colours).
    void showMonitoring(bool isMonitoring);

Q_SIGNALS:
    void searchTextChanged(const QString& text);
    void monitoringToggled();
    void addRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* m_search;
    QToolButton* m_toggle;
    QToolButton* m_add;
    bool m_isMonitoring = false;
    bool m_shown = false;
};
