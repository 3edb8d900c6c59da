#pragma once

#include "model/JsonNode.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

// A named group of servers in the sidebar and on the dashboard.
struct ServerGroup {
    QUuid id;
    QString name;
    qint64 sortOrder = 0;

    bool operator==(const ServerGroup&) const = default;

    JsonNode toJson() const;
    static ServerGroup fromJson(const QJsonValue& value, const QString& what = QStringLiteral("ServerGroup"));

    // Ascending sortOrder; equal keys keep their list order.
    static QList<ServerGroup> sorted(QList<ServerGroup> groups);
};

inline size_t qHash(const ServerGroup& group, size_t seed = 0)
{
    return qHashMulti(seed, group.id, group.name, group.sortOrder);
}
