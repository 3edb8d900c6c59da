#pragma once

// The "Configuration export" section of the Data pane: a check box per
// server (all on the first time the pane shows), "Select all" or "Deselect
// all" judged against the servers there are now, the metrics option, and
// "Export JSON…". The export is written into our private temporary folder
// server by server, then the user picks a destination and it is copied
// there atomically; cancelling leaves nothing behind.

#include "ui/settings/DataPaneRules.h"

#include <QCoroTask>
#include <QHash>
#include <QStringList>
#include <QWidget>

#include <memory>

class AppViewModel;
class ChangeCoalescer;
class QCheckBox;
class QLabel;
class QPushButton;
class ThemedLabel;
struct SettingsEnvironment;

class ConfigExportRow : public QWidget {
    Q_OBJECT

public:
    ConfigExportRow(AppViewModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);
    ~ConfigExportRow() override;

    const ExportSelection& selection() const { return m_selection; }
    QPushButton* toggleAllButton() const { return m_toggleAll; }
    QCheckBox* serverBox(const QUuid& serverId) const { return m_boxes.value(serverId); }
    QCheckBox* metricsToggle() const { return m_metrics; }
    QPushButton* exportButton() const { return m_export; }
    QLabel* errorLabel() const;
    QLabel* emptyLabel() const { return m_empty; }
    bool isExporting() const { return m_exports > 0; }
    // Follows the server list now (normally once per event-loop pass).
    void refresh();

    // The button's action.
    void startExport();

Q_SIGNALS:
    // An export ended: saved, cancelled or failed.
    void finished();
    // The server check boxes were made again: they joined the window's Tab
    // chain at its end.
    void rowsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Context;
    static QCoro::Task<> run(ConfigExportRow* row, QList<Server> servers);
    void rebuild();
    void updateState();
    void setError(const std::optional<QString>& error);

    AppViewModel& m_model;
    std::unique_ptr<Context> m_context;
    ChangeCoalescer* m_changes;
    ExportSelection m_selection;
    QLabel* m_empty;
    QWidget* m_body;
    QPushButton* m_toggleAll;
    QWidget* m_list;
    QHash<QUuid, QCheckBox*> m_boxes;
    bool m_hasRows = false;
    QStringList m_shownRows; // each server's id, name and address, as the rows show them
    QCheckBox* m_metrics;
    ThemedLabel* m_error;
    QPushButton* m_export;
    int m_exports = 0;
};
