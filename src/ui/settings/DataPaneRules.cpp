/*
 * Holds the texts and the selection logic without widgets or model access. ExportSelection stores
 * only ids and is handed the current server list on each call that needs one, so its answers
 * depend on that list as well as on the stored set.
 */
#include "ui/settings/DataPaneRules.h"

QString deploymentCountText(qint64 count)
{
    if (count == 0)
        return QStringLiteral("No deploy events recorded.");
    return QString::number(count) + QStringLiteral(" event") + (count == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" stored. Kept indefinitely by default.");
}

QString serverAddressCaption(const Server& server)
{
    return server.username + QLatin1Char('@') + server.hostname;
}

void ExportSelection::selectAllOnce(const QList<Server>& servers)
{
    if (m_initialised)
        return;
    // Set even when the list is empty, so servers that appear after such a first call stay
    // unchosen.
    m_initialised = true;
    for (const Server& server : servers)
        m_ids.insert(server.id);
}

void ExportSelection::follow(const QList<Server>& servers)
{
    // Keeps the overlap of both sides: with A and B chosen and servers B and C present, only B
    // remains.
    QSet<QUuid> current;
    for (const Server& server : servers)
        if (m_ids.contains(server.id))
            current.insert(server.id);
    m_ids = current;
}

bool ExportSelection::allChosen(const QList<Server>& servers) const
{
    // The loop below would find no unchosen server in an empty list and report true, which would
    // title the button "Deselect all".
    if (servers.isEmpty())
        return false;
    for (const Server& server : servers)
        if (!m_ids.contains(server.id))
            return false;
    return true;
}

void ExportSelection::toggleAll(const QList<Server>& servers)
{
    // Has to be judged before the set is emptied.
    const bool clear = allChosen(servers);
    m_ids.clear();
    if (!clear)
        for (const Server& server : servers)
            m_ids.insert(server.id);
}

void ExportSelection::setChosen(const QUuid& id, bool chosen)
{
    if (chosen)
        m_ids.insert(id);
    else
        m_ids.remove(id);
}

QString ExportSelection::toggleTitle(const QList<Server>& servers) const
{
    return allChosen(servers) ? QStringLiteral("Deselect all") : QStringLiteral("Select all");
}

QList<Server> ExportSelection::chosen(const QList<Server>& servers) const
{
    QList<Server> list;
    // Walks the servers rather than the ids, because a QSet has no dependable order.
    for (const Server& server : servers)
        if (m_ids.contains(server.id))
            list.append(server);
    return list;
}
