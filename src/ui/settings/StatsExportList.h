#pragma once

// The "Stats export" section of the Data pane: one row per server, in the
// model's order, with an "Export CSV" button. Pressing it has the model write
// the server's last 30 days into our private temporary folder; the user then
// picks a destination and the file is copied there atomically. A failure
// (no history, a store error, a save that could not be completed) shows in
// red beside the button until the next press; an existing file at the
// destination is kept when the save fails. The temporary file is removed
// whatever happens, cancelling included.

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <QCoroTask>

#include <memory>

class AppViewModel;
class ChangeCoalescer;
class QLabel;
class QPushButton;
class SaveLocationChooser;
class ElidedLabel;
class ThemedLabel;
struct SettingsEnvironment;

class CSVExportRow : public QWidget {
    Q_OBJECT

public:
    CSVExportRow(AppViewModel& model, std::shared_ptr<SaveLocationChooser> chooser, const QUuid& serverId,
        QWidget* parent = nullptr);

    const QUuid& serverId() const { return m_serverId; }
    QPushButton* exportButton() const { return m_button; }
    QLabel* errorLabel() const;
    // Shows the server's current name and address.
    void refresh();
    // The button's action.
    void exportCSV();

Q_SIGNALS:
    // An export ended: saved, cancelled or failed.
    void finished();

private:
    static QCoro::Task<> run(CSVExportRow* row);
    void setError(const std::optional<QString>& error);

    AppViewModel& m_model;
    std::shared_ptr<SaveLocationChooser> m_chooser;
    QUuid m_serverId;
    ElidedLabel* m_name;
    ElidedLabel* m_address;
    ThemedLabel* m_error;
    QPushButton* m_button;
};

class StatsExportList : public QWidget {
    Q_OBJECT

public:
    StatsExportList(AppViewModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);

    QList<CSVExportRow*> rows() const { return m_order; }
    CSVExportRow* row(const QUuid& serverId) const { return m_rows.value(serverId); }
    QLabel* emptyLabel() const { return m_empty; }
    // Follows the server list now (normally once per event-loop pass).
    void refresh();

Q_SIGNALS:
    // Rows came or went: their controls joined the window's Tab chain at its end.
    void rowsChanged();

private:
    void rebuild();

    AppViewModel& m_model;
    std::shared_ptr<SaveLocationChooser> m_chooser;
    ChangeCoalescer* m_changes;
    QLabel* m_empty;
    QHash<QUuid, CSVExportRow*> m_rows;
    QList<CSVExportRow*> m_order;
};
