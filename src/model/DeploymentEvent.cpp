/*
 * Builds an event's textual id, maps its source to text and back, and splits a container's image
 * text. That split tries a digest, then a tag, then a bare id, and otherwise takes a plain name
 * tagged "latest".
 */
#include "model/DeploymentEvent.h"

#include "model/JsonCoding.h"

QString DeploymentEvent::id() const
{
    // Tags and source are left out, so two changes of one repository within one second share an
    // id; deployments::match compares the whole events behind it.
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

namespace {

bool isHexDigits(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

DeploymentEvent::ImageReference DeploymentEvent::parseImageReference(const QString& image)
{
    const QString text = image.trimmed();
    if (text.isEmpty())
        return {};
    // Checked before any tag because a digest holds a colon itself: "app@sha256:ab" gives "app"
    // and "@sha256:ab".
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at >= 0)
        return { text.left(at), text.mid(at) };

    // Only a colon in the last path component starts a tag; one before a
    // slash belongs to a registry's port.
    const qsizetype componentStart = text.lastIndexOf(QLatin1Char('/')) + 1;
    // For "registry:5000/app:1.2" the search starts at index 14, past the port's colon, and yields
    // tag "1.2".
    const qsizetype colon = text.indexOf(QLatin1Char(':'), componentStart);
    if (colon >= 0) {
        const QString tag = text.mid(colon + 1);
        return { text.left(colon), tag.isEmpty() ? QStringLiteral("latest") : tag };
    }
    // Short hex words such as "cafe" are names, not ids.
    if (componentStart > 0 || text.size() < 12)
        return { text, QStringLiteral("latest") };
    // A container of an image without a name shows the image id.
    if (isHexDigits(text))
        return { text, QString() };
    return { text, QStringLiteral("latest") };
}
