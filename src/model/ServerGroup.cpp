/*
 * Stores a server group as JSON, reads it back with all three keys required, and orders a list of
 * groups for display.
 */
#include "model/ServerGroup.h"

#include "model/JsonCoding.h"

#include <algorithm>

JsonNode ServerGroup::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("id"), json::uuidText(id));
    node.insert(QStringLiteral("name"), name);
    node.insert(QStringLiteral("sortOrder"), sortOrder);
    return node;
}

ServerGroup ServerGroup::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader reader(value, what);
    ServerGroup group;
    group.id = reader.requiredUuid(QStringLiteral("id"));
    group.name = reader.requiredString(QStringLiteral("name"));
    group.sortOrder = reader.requiredInteger(QStringLiteral("sortOrder"));
    return group;
}

// Takes the list by value, so the caller's own list keeps its order. Sort orders 2, 1, 1 come back
// as 1, 1, 2, with the two ones unswapped.
QList<ServerGroup> ServerGroup::sorted(QList<ServerGroup> groups)
{
    std::stable_sort(groups.begin(), groups.end(),
        [](const ServerGroup& a, const ServerGroup& b) { return a.sortOrder < b.sortOrder; });
    return groups;
}
