#pragma once

// The dashboard's rows as an item model over the application model. The
// rows change only when what they list changes (servers, groups, search);
// figures are read from the application model when a row is painted, so a
// poll only repaints. A change of rows keeps each row's identity by its key
// (a server row by its server's id): persistent indexes, the current row and
// the hovered row follow their server through regrouping and filtering.

#include "ui/dashboard/DashboardRows.h"

#include <QAbstractListModel>
#include <QHash>

class AppViewModel;

class DashboardListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, ServerIdRole, HeightRole };

    explicit DashboardListModel(AppViewModel& model, QObject* parent = nullptr);

    // Rebuilds the rows for these sections; returns whether the rows changed.
    bool setSections(const QList<GroupedSection>& sections, const DashboardRowMetrics& metrics);

    const QList<DashboardRow>& rows() const { return m_rows; }
    const DashboardRow& rowAt(int row) const { return m_rows[row]; }
    int rowOfServer(const QUuid& serverId) const;
    // The server of a row, from the application model's list; none for a
    // row that is not a server's or a server that is gone.
    const Server* serverAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    AppViewModel& m_model;
    QList<DashboardRow> m_rows;
    QHash<QString, int> m_rowOfKey;
    QHash<QUuid, qsizetype> m_serverIndex;
};
