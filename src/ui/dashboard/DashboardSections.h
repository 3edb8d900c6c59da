#pragma once

// Which servers the dashboard lists and in which cards: the search filter and
// the grouping into sections, as plain functions of the model's lists.
//
// Search keeps a server whose name, hostname or any tag contains the text,
// ignoring case, in stored order; an empty text keeps every server. Sections
// follow the groups by sort order (equal orders keep their stored order), one
// per group that has matching servers, then one "ungrouped" section for the
// servers without a group or whose group no longer exists. That section is
// titled "Ungrouped" only when group sections precede it; alone it has no
// title, so a fleet without groups shows one untitled card.

#include "model/Server.h"
#include "model/ServerGroup.h"

#include <QList>
#include <QString>

#include <optional>

struct GroupedSection {
    QString id;                  // the group's id as a UUID string, or "ungrouped"
    std::optional<QString> name; // none: the card has no title
    QList<Server> servers;       // in the order of the model's list

    bool operator==(const GroupedSection&) const = default;
};

inline const QString ungroupedSectionId = QStringLiteral("ungrouped");

QList<Server> filteredServers(const QList<Server>& servers, const QString& searchText);
QList<GroupedSection> groupedSections(const QList<Server>& filtered, const QList<ServerGroup>& groups);
