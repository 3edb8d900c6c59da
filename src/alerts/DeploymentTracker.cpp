#include "alerts/DeploymentTracker.h"

#include <algorithm>

namespace {

// Ascending by Unicode code point (UTF-16 order differs above U+D7FF).
bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

QStringList sorted(QStringList texts)
{
    std::stable_sort(texts.begin(), texts.end(), codePointLess);
    return texts;
}

QStringList sorted(const QSet<QString>& texts)
{
    return sorted(QStringList(texts.begin(), texts.end()));
}

} // namespace

QList<DeploymentEvent> DeploymentTracker::detect(const QUuid& serverId, const QList<DockerContainer>& containers,
    const QDateTime& timestamp)
{
    ImageTags now = runningImageTags(containers);
    QList<DeploymentEvent> events;
    const auto before = m_previous.constFind(serverId);
    if (before != m_previous.constEnd())
        events = makeEvents(*before, now, containers, serverId, timestamp, DeploymentEvent::Source::live);
    m_previous.insert(serverId, std::move(now));
    return events;
}

void DeploymentTracker::forget(const QUuid& serverId)
{
    m_previous.remove(serverId);
}

DeploymentTracker::ImageTags DeploymentTracker::runningImageTags(const QList<DockerContainer>& containers)
{
    ImageTags tags;
    for (const DockerContainer& container : containers) {
        if (container.state != ContainerState::running)
            continue;
        const DeploymentEvent::ImageReference image = DeploymentEvent::parseImageReference(container.image);
        tags[image.repository].insert(image.tag);
    }
    return tags;
}

QList<DeploymentEvent> DeploymentTracker::makeEvents(const ImageTags& before, const ImageTags& now,
    const QList<DockerContainer>& containers, const QUuid& serverId, const QDateTime& timestamp,
    DeploymentEvent::Source source)
{
    QList<DeploymentEvent> events;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        const auto previous = before.constFind(it.key());
        // New repositories and unchanged tag sets are no deployment.
        if (previous == before.constEnd() || *previous == it.value())
            continue;
        QStringList names;
        for (const DockerContainer& container : containers)
            if (container.state == ContainerState::running
                && DeploymentEvent::parseImageReference(container.image).repository == it.key())
                names.append(container.name);
        DeploymentEvent event;
        event.serverId = serverId;
        event.timestamp = timestamp;
        event.imageRepo = it.key();
        event.tagsFrom = sorted(*previous);
        event.tagsTo = sorted(it.value());
        event.containerNames = sorted(names);
        event.source = source;
        events.append(std::move(event));
    }
    std::stable_sort(events.begin(), events.end(),
        [](const DeploymentEvent& a, const DeploymentEvent& b) { return codePointLess(a.imageRepo, b.imageRepo); });
    return events;
}
