#pragma once

// The alerts that pass the list's filters, as an item model: one row per
// alert, newest first. Setting a list with the same alerts in the same order
// only repaints (a read flag changed); anything else resets the rows.

#include "model/MonitorAlert.h"

#include <QAbstractListModel>

class AppViewModel;

class AlertListModel : public QAbstractListModel {
    Q_OBJECT

public:
    AlertListModel(const AppViewModel& model, QObject* parent = nullptr);

    void setAlerts(QList<MonitorAlert> alerts);
    const MonitorAlert& alertAt(int row) const { return m_alerts[row]; }
    const QList<MonitorAlert>& alerts() const { return m_alerts; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const AppViewModel& m_model;
    QList<MonitorAlert> m_alerts;
};
