/*
 * Holds the alerts handed to setAlerts and answers a view's rowCount and data from that list. The
 * view model is read for its clock alone, at the moment an accessible text is asked for.
 */
#include "ui/shell/AlertListModel.h"

#include "app/AppViewModel.h"
#include "ui/shell/AlertRules.h"
#include "ui/shell/RelativeTime.h"

AlertListModel::AlertListModel(const AppViewModel& model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
}

void AlertListModel::setAlerts(QList<MonitorAlert> alerts)
{
    // The sizes are compared first because this std::equal takes no end for the second range and
    // would read past a shorter list.
    const bool sameRows = alerts.size() == m_alerts.size()
        && std::equal(alerts.begin(), alerts.end(), m_alerts.begin(),
            [](const MonitorAlert& a, const MonitorAlert& b) { return a.id == b.id; });
    if (sameRows) {
        m_alerts = std::move(alerts);
        // An empty list has no last row to name, so nothing is signalled.
        if (!m_alerts.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_alerts.size()) - 1));
        return;
    }
    beginResetModel();
    m_alerts = std::move(alerts);
    endResetModel();
}

int AlertListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_alerts.size());
}

QVariant AlertListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_alerts.size())
        return {};
    const MonitorAlert& alert = m_alerts[index.row()];
    switch (role) {
    case Qt::DisplayRole: return alert.message;
    case Qt::AccessibleTextRole:
        return alertAccessibleText(alert, abbreviatedRelativeTime(alert.timestamp, m_model.clock().wallNow()));
    default: return {};
    }
}
