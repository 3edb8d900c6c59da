#pragma once

#include "model/DeploymentEvent.h"
#include "model/ServerStats.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

// Notices image tag changes of a server's running containers between two
// successful polls. In memory only: after a start, each server's first poll
// only primes it. Not thread-safe; one caller.
class DeploymentTracker {
public:
    // Repository to the tags its running containers use.
    using ImageTags = QHash<QString, QSet<QString>>;

    // The events of this poll, ascending by repository; remembers the tags
    // for the next poll.
    QList<DeploymentEvent> detect(const QUuid& serverId, const QList<DockerContainer>& containers,
        const QDateTime& timestamp);

    // Keeps one poll's events within the bytes a poll keeps
    // (model/SampleLimits.h), whole events in their order. Prints one line,
    // naming `serverName`, when a server's polls start to pass it.
    void keepWithinBudget(const QUuid& serverId, const QString& serverName, QList<DeploymentEvent>& events);

    // When detect last saw the server (its last successful poll), if it has.
    // Read before detect, it is the poll that still saw the old tags of the
    // events detect finds: their changes happened after it.
    std::optional<QDateTime> lastPoll(const QUuid& serverId) const;

    // For a removed server.
    void forget(const QUuid& serverId);

    const QHash<QUuid, ImageTags>& previous() const { return m_previous; }

    static ImageTags runningImageTags(const QList<DockerContainer>& containers);
    static QList<DeploymentEvent> makeEvents(const ImageTags& before, const ImageTags& now,
        const QList<DockerContainer>& containers, const QUuid& serverId, const QDateTime& timestamp,
        DeploymentEvent::Source source);

    // The line printed when a poll's events pass the budget.
    static QString overBudgetLine(const QString& serverName, qsizetype kept, qsizetype changed);

private:
    QHash<QUuid, ImageTags> m_previous;
    QHash<QUuid, QDateTime> m_lastPoll;
    // Servers whose last poll passed the budget: the line is printed once.
    QSet<QUuid> m_overBudget;
};
