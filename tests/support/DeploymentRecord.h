#pragma once

// A deployment record for tests: one repository moved from the tag "old" to
// `tag` at `second`, as one path saw it.

#include "model/DeploymentEvent.h"

inline DeploymentEvent deploymentRecord(const QUuid& serverId, qint64 second, const QString& repo, const QString& tag,
    DeploymentEvent::Source source = DeploymentEvent::Source::daemon)
{
    DeploymentEvent event;
    event.serverId = serverId;
    event.timestamp = QDateTime::fromSecsSinceEpoch(second, Qt::UTC);
    event.imageRepo = repo;
    event.tagsFrom = { QStringLiteral("old") };
    event.tagsTo = { tag };
    event.source = source;
    return event;
}
