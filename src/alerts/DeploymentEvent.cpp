/*
 * Builds the identifying text of a deployment event and turns its source into text and back.
 */
#include "alerts/DeploymentEvent.h"

#include "model/JsonCoding.h"

QString DeploymentEvent::id() const
{
    // Only whole seconds count, so two events of one server and repository within the same second
    // share an id.
    return json::uuidText(serverId) + QLatin1Char(':') + QString::number(timestamp.toSecsSinceEpoch())
        + QLatin1Char(':') + imageRepo;
}

QString DeploymentEvent::sourceText(Source source)
{
    return source == Source::daemon ? QStringLiteral("daemon") : QStringLiteral("live");
}

std::optional<DeploymentEvent::Source> DeploymentEvent::sourceFromText(const QString& text)
{
    if (text == QLatin1String("live"))
        return Source::live;
    if (text == QLatin1String("daemon"))
        return Source::daemon;
    return std::nullopt;
}
