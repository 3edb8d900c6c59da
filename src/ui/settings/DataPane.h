#pragma once

// The Data tab: the global switch for deployment markers with the stored
// deployment history (its size, and deleting all of it after a
// confirmation), the per-server CSV export of stats history and the
// configuration export. The count of stored events is read each time the
// pane shows and after each deletion; a failed deletion says so.

#include "ui/settings/SettingsScaffold.h"

#include <QCoroTask>

#include <memory>

class AppViewModel;
class ConfigExportRow;
class QMessageBox;
class BusyIndicator;
class QPushButton;
class StatsExportList;
struct SettingsEnvironment;

class DataPane : public SettingsPane {
    Q_OBJECT

public:
    DataPane(AppViewModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);

    QCheckBox* markersToggle() const;
    QLabel* countLabel() const { return m_countText; }
    QLabel* clearResult() const { return m_result; }
    QPushButton* clearButton() const { return m_clear; }
    BusyIndicator* clearingIndicator() const { return m_busy; }
    StatsExportList* statsExports() const { return m_stats; }
    ConfigExportRow* configExport() const { return m_config; }
    // The open confirmation of a deletion, if any.
    QMessageBox* clearConfirmation() const { return m_confirmation; }
    qint64 deploymentCount() const { return m_count; }
    bool isClearing() const { return m_clearing; }

    // The button's action: asks first, then deletes.
    void askToClear();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<> loadCount(DataPane* pane);
    static QCoro::Task<> clearHistory(DataPane* pane);
    void showCount(qint64 count);
    void updateState();

    AppViewModel& m_model;
    HelperToggle* m_markers;
    QLabel* m_countText;
    ThemedLabel* m_result;
    BusyIndicator* m_busy;
    QPushButton* m_clear;
    StatsExportList* m_stats;
    ConfigExportRow* m_config;
    QMessageBox* m_confirmation = nullptr;
    qint64 m_count = 0;
    bool m_clearing = false;
    bool m_failed = false;
    quint64 m_countReads = 0; // the newest read wins
};
