#include "alerts/DeploymentTracker.h"

#include "model/SampleLimits.h"
#include "model/TerminalText.h"

#include <algorithm>

namespace {

// UTF-16 order differs from code point order only where a surrogate
// (U+D800 to U+DFFF, a part of a code point above U+FFFF) meets a unit from
// U+E000 up: moving the surrogates above those units restores it.
char16_t codePointRank(char16_t unit)
{
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

// Ascending by Unicode code point, without converting either text: sorting
// every repository of a large server compares many of them.
bool codePointLess(const QString& a, const QString& b)
{
    const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (right == b.end())
        return false;
    if (left == a.end())
        return true;
    return codePointRank(left->unicode()) < codePointRank(right->unicode());
}

// Texts that compare equal are the same text, so no stable sort is needed.
QStringList sorted(QStringList texts)
{
    std::sort(texts.begin(), texts.end(), codePointLess);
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
    m_lastPoll.insert(serverId, timestamp);
    return events;
}

std::optional<QDateTime> DeploymentTracker::lastPoll(const QUuid& serverId) const
{
    const auto it = m_lastPoll.constFind(serverId);
    return it != m_lastPoll.constEnd() ? std::optional(*it) : std::nullopt;
}

void DeploymentTracker::keepWithinBudget(const QUuid& serverId, const QString& serverName,
    QList<DeploymentEvent>& events)
{
    const qsizetype changed = events.size();
    if (sample_limits::keepEventsWithinBytes(events) == 0) {
        m_overBudget.remove(serverId);
    } else if (!m_overBudget.contains(serverId)) {
        m_overBudget.insert(serverId);
        terminal::printLine(stdout, overBudgetLine(serverName, events.size(), changed));
    }
}

QString DeploymentTracker::overBudgetLine(const QString& serverName, qsizetype kept, qsizetype changed)
{
    return QStringLiteral("Deployments of ") + serverName
        + QStringLiteral(": one poll changed more than it keeps; kept %1 of %2 events, the most that fit in %3 KiB")
              .arg(kept)
              .arg(changed)
              .arg(sample_limits::maxDeploymentBytes / 1024);
}

void DeploymentTracker::forget(const QUuid& serverId)
{
    m_previous.remove(serverId);
    m_lastPoll.remove(serverId);
    m_overBudget.remove(serverId);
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
    // New repositories and unchanged tag sets are no deployment.
    QStringList changed;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        const auto previous = before.constFind(it.key());
        if (previous != before.constEnd() && *previous != it.value())
            changed.append(it.key());
    }
    if (changed.isEmpty())
        return {};
    std::sort(changed.begin(), changed.end(), codePointLess);

    // The running containers' names by repository, made once: every tag of a
    // server may change in one poll.
    QHash<QString, QStringList> namesByRepository;
    for (const DockerContainer& container : containers)
        if (container.state == ContainerState::running)
            namesByRepository[DeploymentEvent::parseImageReference(container.image).repository].append(container.name);

    QList<DeploymentEvent> events;
    events.reserve(changed.size());
    for (const QString& repository : std::as_const(changed)) {
        DeploymentEvent event;
        event.serverId = serverId;
        event.timestamp = timestamp;
        event.imageRepo = repository;
        event.tagsFrom = sorted(before.value(repository));
        event.tagsTo = sorted(now.value(repository));
        event.containerNames = sorted(namesByRepository.value(repository));
        event.source = source;
        events.append(std::move(event));
    }
    return events;
}
