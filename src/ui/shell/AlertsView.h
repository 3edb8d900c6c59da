#pragma once

// The Alerts page: a header with the number of alerts, the severity and
// category filters, "Mark All Read" and "Clear All" (both act at once, on
// every alert), and below it the first that applies of: "No servers yet", the
// coverage summary (no alerts at all), "No alerts match these filters", or
// the list of alert cards. A click on a card opens the alert. The filters
// start unset each time the page is made and are not saved.

#include "model/MonitorAlert.h"
#include "ui/shell/AlertRules.h"
#include "ui/shell/Panels.h"

#include <QListView>

#include <optional>

class AlertListModel;
class AlertRowDelegate;
class AlertsHeader;
class AlertsCoverageView;
class AppViewModel;
class ChangeCoalescer;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

// The list of alert cards; rows are laid out at the viewport's width. Only a
// card takes clicks: the list's insets, the gaps between cards and the
// margins beside them hit no row.
class AlertListView : public QListView {
    Q_OBJECT

public:
    AlertListView(AppViewModel& model, QWidget* parent = nullptr);

    QModelIndex indexAt(const QPoint& point) const override;

    AlertListModel& alerts() { return *m_alerts; }
    AlertRowDelegate& rowDelegate() { return *m_delegate; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    AlertListModel* m_alerts;
    AlertRowDelegate* m_delegate;
};

class AlertsView : public WorkspaceBackground {
    Q_OBJECT

public:
    explicit AlertsView(AppViewModel& model, QWidget* parent = nullptr);

    void setSeverityFilter(std::optional<AlertSeverity> severity);
    void setCategoryFilter(std::optional<AlertCategory> category);
    AlertsContent content() const { return m_content; }

    AlertsHeader* header() const { return m_header; }
    QLabel* countLabel() const { return m_count; }
    QComboBox* severityFilter() const { return m_severity; }
    QComboBox* categoryFilter() const { return m_category; }
    QPushButton* markAllReadButton() const { return m_markAllRead; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    AlertListView* list() const { return m_list; }
    AlertsCoverageView* coverage() const { return m_coverage; }
    // The title of the empty state shown ("No servers yet", ...), if any.
    QString emptyStateTitle() const;

    // Rebuilds at once (normally once per event-loop pass after a change).
    void refresh();

private:
    QWidget* makeHeader();
    QWidget* makeEmptyState(const QString& icon, const QString& title, const QString& subtitle);
    std::optional<AlertSeverity> severity() const;
    std::optional<AlertCategory> category() const;

    AppViewModel& m_model;
    ChangeCoalescer* m_changes;
    AlertsHeader* m_header = nullptr;
    QLabel* m_count = nullptr;
    QComboBox* m_severity = nullptr;
    QComboBox* m_category = nullptr;
    QPushButton* m_markAllRead = nullptr;
    QPushButton* m_clearAll = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_noServers = nullptr;
    QWidget* m_noMatch = nullptr;
    AlertsCoverageView* m_coverage = nullptr;
    AlertListView* m_list = nullptr;
    AlertsContent m_content = AlertsContent::list;
};
