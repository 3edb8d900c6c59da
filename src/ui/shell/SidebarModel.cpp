/*
 * Turns the application model's servers and groups into a flat row list and keeps the two in step.
 * Change signals meet in one coalescer, whose signal runs refresh(); that recomputes the rows and
 * either reports changed data for the whole list or resets the model and then emits rowsRebuilt().
 * A stored row holds identity and title only, so status, alert and daemon figures are looked up
 * when asked for. Row numbers hold only until the next reset, so selections are translated through
 * rowOf() and selectionAt().
 */
#include "ui/shell/SidebarModel.h"

#include "app/AppViewModel.h"
#include "model/PerfProbe.h"
#include "ui/shell/ChangeCoalescer.h"
#include "ui/shell/ServerStatus.h"

#include <QMimeData>

SidebarModel::SidebarModel(AppViewModel& model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
    , m_changes(new ChangeCoalescer(this))
{
    // Stats, errors, alerts, daemon state and snoozes never alter the row list, but
    // accessibleText() is built from them. A figure whose signal is missing here would stay stale
    // until some other change came along.
    for (const auto signal : { &AppViewModel::serversChanged, &AppViewModel::serverGroupsChanged,
             &AppViewModel::latestStatsChanged, &AppViewModel::connectionErrorsChanged,
             &AppViewModel::alertingServerIdsChanged, &AppViewModel::daemonStatusChanged,
             &AppViewModel::daemonUpgradesInProgressChanged, &AppViewModel::snoozedUntilChanged,
             &AppViewModel::alertsChanged })
        m_changes->watch(&m_model, signal);
    m_changes->watch(&m_model.alertStates(), &AlertStateTracker::statesChanged);
    connect(m_changes, &ChangeCoalescer::changed, this, &SidebarModel::refresh);
    m_rows = sidebarRows(m_model.servers(), m_model.serverGroups());
}

void SidebarModel::refresh()
{
    PerfProbe::shared().count(QStringLiteral("ContentView.body"));
    ++m_refreshCount;
    QList<SidebarRow> rows = sidebarRows(m_model.servers(), m_model.serverGroups());
    // The comparison covers kind, tab, id and title, so a renamed server resets the model while a
    // new status does not. Skipping the reset matters because a reset drops the view's selection
    // and current row.
    if (rows == m_rows) {
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    // Listeners on modelAboutToBeReset still read the old rows, so the swap must not happen before
    // beginResetModel().
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT rowsRebuilt();
}

// Searches by identity, so a selection survives rows shifting above it. With no groups and servers
// A and B, the rows are Dashboard 0, Alerts 1, "Servers" 2, A 3 and B 4, so selecting B gives 4.
int SidebarModel::rowOf(const SidebarSelection& selection) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const SidebarRow& row = m_rows[i];
        if (selection.kind == SidebarSelection::Kind::tab && row.kind == SidebarRow::Kind::tab && row.tab == selection.tab)
            return i;
        if (selection.kind == SidebarSelection::Kind::server && row.kind == SidebarRow::Kind::server
            && row.id == selection.serverId)
            return i;
    }
    return -1;
}

std::optional<SidebarSelection> SidebarModel::selectionAt(int row) const
{
    // This also catches the -1 that an invalid index reports as its row.
    if (row < 0 || row >= m_rows.size())
        return std::nullopt;
    const SidebarRow& r = m_rows[row];
    if (r.kind == SidebarRow::Kind::tab)
        return SidebarSelection::ofTab(r.tab);
    if (r.kind == SidebarRow::Kind::server)
        return SidebarSelection::ofServer(r.id);
    return std::nullopt;
}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SidebarRow& row = m_rows[index.row()];
    switch (role) {
    // Upper case is for display only; accessibleText() uses the group's name as it was entered.
    case Qt::DisplayRole: return row.kind == SidebarRow::Kind::groupHeader ? groupHeaderTitle(row.title) : row.title;
    case Qt::AccessibleTextRole: return accessibleText(row);
    case KindRole: return int(row.kind);
    case IdRole: return row.id;
    default: return {};
    }
}

QString SidebarModel::accessibleText(const SidebarRow& row) const
{
    switch (row.kind) {
    case SidebarRow::Kind::tab: {
        const int unread = m_model.unreadAlertCount();
        if (row.tab == NavigationTab::alerts && unread > 0)
            return QStringLiteral("Alerts, %1 unread").arg(unread);
        return row.title;
    }
    case SidebarRow::Kind::groupHeader: return QStringLiteral("Group ") + row.title;
    case SidebarRow::Kind::groupDropZone: return QStringLiteral("Empty group");
    case SidebarRow::Kind::sectionHeader: return row.title;
    case SidebarRow::Kind::server: break;
    }
    // Rows can lag behind the application model until the next refresh. If the server is already
    // gone, the loop finds nothing and the name alone is returned; otherwise the result reads like
    // "web, critical, alerting".
    QStringList parts { row.title };
    for (const Server& server : m_model.servers()) {
        if (server.id != row.id)
            continue;
        switch (serverStatusTone(m_model, server)) {
        case StatusTone::ok: parts.append(QStringLiteral("healthy")); break;
        case StatusTone::warning: parts.append(QStringLiteral("warning")); break;
        case StatusTone::critical: parts.append(QStringLiteral("critical")); break;
        case StatusTone::unreachable: parts.append(QStringLiteral("connection error")); break;
        case StatusTone::unknown: parts.append(QStringLiteral("no data yet")); break;
        }
        // Snoozed takes precedence: a server that is both snoozed and alerting is announced as
        // snoozed only.
        if (m_model.isSnoozedNow(server.id))
            parts.append(QStringLiteral("snoozed"));
        else if (m_model.alertingServerIds().contains(server.id))
            parts.append(QStringLiteral("alerting"));
        if (m_model.needsDaemonUpdate(server))
            parts.append(QStringLiteral("daemon update available"));
        break;
    }
    return parts.join(QStringLiteral(", "));
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const
{
    // An invalid index stands for the area outside the rows. The flag alone does not make a drop
    // there succeed, because SidebarView decides by row kind.
    if (!index.isValid() || index.row() >= m_rows.size())
        return Qt::ItemIsDropEnabled;
    const SidebarRow& row = m_rows[index.row()];
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (row.isSelectable())
        flags |= Qt::ItemIsSelectable;
    if (row.kind == SidebarRow::Kind::server)
        flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (row.kind == SidebarRow::Kind::groupDropZone)
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

QStringList SidebarModel::mimeTypes() const
{
    return { QStringLiteral("text/plain") };
}

// Uses the first server row among the indexes and ignores the rest. The caller owns the returned
// object; nullptr means there is nothing to drag.
QMimeData* SidebarModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && m_rows[index.row()].kind == SidebarRow::Kind::server) {
            auto* data = new QMimeData;
            data->setText(dragPayload(m_rows[index.row()].id));
            return data;
        }
    }
    return nullptr;
}

Qt::DropActions SidebarModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions SidebarModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}
