#pragma once

// The sidebar's rows as an item model. The rows are rebuilt from the
// application model once per event-loop pass after any change they depend on;
// when only figures changed (a poll), the rows stay and the view repaints the
// visible ones. Server rows drag as text: the server's upper-case UUID.

#include "ui/shell/SidebarRows.h"

#include <QAbstractListModel>

class AppViewModel;
class ChangeCoalescer;

class SidebarModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1, IdRole };

    explicit SidebarModel(AppViewModel& model, QObject* parent = nullptr);

    const SidebarRow& rowAt(int row) const { return m_rows[row]; }
    const QList<SidebarRow>& rows() const { return m_rows; }
    // The row of a selection, or -1 (a server that is gone).
    int rowOf(const SidebarSelection& selection) const;
    std::optional<SidebarSelection> selectionAt(int row) const;

    // Rebuilds at once (normally it happens in the next event-loop pass).
    void refresh();
    // How many refreshes ran; each counts "ContentView.body" on the probe.
    int refreshCount() const { return m_refreshCount; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

Q_SIGNALS:
    // After a rebuild that changed which rows exist.
    void rowsRebuilt();

private:
    QString accessibleText(const SidebarRow& row) const;

    AppViewModel& m_model;
    ChangeCoalescer* m_changes;
    QList<SidebarRow> m_rows;
    int m_refreshCount = 0;
};
