#pragma once

// The rules and texts of the Data pane: the stored deployment events line,
// the caption of a server, and which servers the configuration export takes.

#include "model/Server.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

// "No deploy events recorded.", "1 event stored. Kept indefinitely by
// default.", "12 events stored. …".
QString deploymentCountText(qint64 count);
// "user@host".
QString serverAddressCaption(const Server& server);

// The servers chosen for the configuration export. All of them the first
// time the pane shows; then only the user changes it. It is always judged
// against the servers there are now: a removed server's id is dropped, and a
// server added later starts unchosen.
class ExportSelection {
public:
    // The one-time selection of every server.
    void selectAllOnce(const QList<Server>& servers);
    // Drops the ids of servers that no longer exist.
    void follow(const QList<Server>& servers);
    // Every server chosen: "Deselect all" clears; otherwise selects them all.
    void toggleAll(const QList<Server>& servers);
    void setChosen(const QUuid& id, bool chosen);

    bool isChosen(const QUuid& id) const { return m_ids.contains(id); }
    bool allChosen(const QList<Server>& servers) const;
    // "Deselect all" or "Select all".
    QString toggleTitle(const QList<Server>& servers) const;
    // The chosen servers in the model's order.
    QList<Server> chosen(const QList<Server>& servers) const;
    const QSet<QUuid>& ids() const { return m_ids; }

private:
    QSet<QUuid> m_ids;
    bool m_initialised = false;
};
