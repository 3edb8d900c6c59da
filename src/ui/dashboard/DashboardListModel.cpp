/*
 * Turns sections into a flat list of keyed rows and answers the view's questions about them.
 * setSections() builds the new rows, compares them with the old ones and picks the mildest change
 * that fits: none, a new layout of the same rows, or a full remapping of persistent indexes by
 * key. The rows hold only structure and server ids; data() fetches names and figures from the
 * application model at the moment of the call, through serverAt().
 */
#include "ui/dashboard/DashboardListModel.h"

#include "app/AppViewModel.h"
#include "ui/dashboard/ServerRowState.h"

#include <QSize>

DashboardListModel::DashboardListModel(AppViewModel& model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
}

bool DashboardListModel::setSections(const QList<GroupedSection>& sections, const DashboardRowMetrics& metrics)
{
    // Rebuilt before the comparison below, so positions are brought up to date even when the rows
    // turn out equal and the method returns early.
    m_serverIndex.clear();
    const QList<Server>& servers = m_model.servers();
    for (qsizetype i = 0; i < servers.size(); ++i)
        m_serverIndex.insert(servers[i].id, i);

    QList<DashboardRow> rows = dashboardRows(sections, metrics);
    // The comparison covers heights and card spans as well as keys, so a change of metrics alone
    // counts as a change.
    if (rows == m_rows)
        return false;
    QHash<QString, int> rowOfKey;
    for (int i = 0; i < rows.size(); ++i)
        rowOfKey.insert(rows[i].key, i);

    // Same rows in the same order: only their contents (heights, card spans) changed.
    bool sameKeys = rows.size() == m_rows.size();
    for (int i = 0; sameKeys && i < rows.size(); ++i)
        sameKeys = rows[i].key == m_rows[i].key;
    if (sameKeys) {
        m_rows = std::move(rows);
        m_rowOfKey = std::move(rowOfKey);
        // Each row keeps its number here, so persistent indexes stay right without remapping; the
        // signals make views measure the rows again.
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return true;
    }

    Q_EMIT layoutAboutToBeChanged();
    // Collected after the signal, since a listener may create persistent indexes in response to
    // it. m_rows must still be the old list here, because the old row numbers are turned into keys
    // through it.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        // If a server moves from row 3 to row 6, its key finds 6 and the index follows it; a key
        // that is gone gives -1 and the index becomes invalid.
        const int row = rowOfKey.value(m_rows[index.row()].key, -1);
        after.append(row >= 0 ? createIndex(row, 0) : QModelIndex());
    }
    m_rows = std::move(rows);
    m_rowOfKey = std::move(rowOfKey);
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
    return true;
}

int DashboardListModel::rowOfServer(const QUuid& serverId) const
{
    // Must be spelled exactly as dashboardRows() writes server keys, in upper case and without
    // braces, or the lookup finds nothing and returns -1.
    return m_rowOfKey.value(serverId.toString(QUuid::WithoutBraces).toUpper(), -1);
}

// The result points into the application model's list, so use it before that list changes and do
// not keep it.
const Server* DashboardListModel::serverAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].kind != DashboardRow::Kind::server)
        return nullptr;
    const QUuid& id = m_rows[row].serverId;
    const QList<Server>& servers = m_model.servers();
    // The index is as of the last rebuild; a list changed since is searched.
    const qsizetype at = m_serverIndex.value(id, -1);
    if (at >= 0 && at < servers.size() && servers[at].id == id)
        return &servers[at];
    for (const Server& server : servers)
        if (server.id == id)
            return &server;
    return nullptr;
}

int DashboardListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DashboardListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DashboardRow& row = m_rows[index.row()];
    switch (role) {
    case KindRole: return int(row.kind);
    case KeyRole: return row.key;
    case ServerIdRole: return row.kind == DashboardRow::Kind::server ? QVariant(row.serverId) : QVariant();
    case HeightRole: return row.height;
    // Only the height is settled here, with any fraction cut off: 36.5 becomes 36.
    case Qt::SizeHintRole: return QSize(-1, int(row.height));
    default: break;
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::AccessibleDescriptionRole)
        return {};

    switch (row.kind) {
    case DashboardRow::Kind::sectionTop: return row.title.value_or(QString());
    case DashboardRow::Kind::columnHeader: {
        const auto titles = serverRowHeaderTitles();
        // The column titles are offered to accessibility only.
        return role == Qt::DisplayRole ? QVariant() : QVariant(QStringList(titles.begin(), titles.end()).join(QStringLiteral(", ")));
    }
    case DashboardRow::Kind::listEnd: return {};
    case DashboardRow::Kind::server: break;
    }
    const Server* server = serverAt(index.row());
    if (!server)
        return {};
    // Answered before the row state is worked out, which the name does not need.
    if (role == Qt::DisplayRole)
        return server->name;
    const auto stats = m_model.latestStats().constFind(server->id);
    const auto error = m_model.connectionErrors().constFind(server->id);
    // A server without a sample or without an error is passed on as a null pointer, not as an
    // empty value.
    const ServerStats* sample = stats != m_model.latestStats().constEnd() ? &*stats : nullptr;
    const ServerRowState state = serverRowState(*server, sample,
        error != m_model.connectionErrors().constEnd() ? &*error : nullptr,
        m_model.selectedServerId() == server->id, m_model.needsDaemonUpdate(*server), m_model.clock().wallNow());
    if (role == Qt::AccessibleTextRole)
        return state.accessibleText;
    // Only a row showing its cells has bars to describe.
    if (state.middle != RowMiddle::cells)
        return {};
    return tr("CPU bar %1, memory bar %2, disk bar %3")
        .arg(state.cells[0].accessibleValue, state.cells[1].accessibleValue, state.cells[2].accessibleValue);
}

Qt::ItemFlags DashboardListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Enabled but not selectable: rows can be clicked and made current, yet never selected.
    return Qt::ItemIsEnabled;
}
