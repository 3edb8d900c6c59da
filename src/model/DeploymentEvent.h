#pragma once

// One detected change of the image tags that a server's running containers of
// one image repository use.

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <optional>

struct DeploymentEvent {
    enum class Source { live, daemon };

    QUuid serverId;
    QDateTime timestamp;
    QString imageRepo;
    QStringList tagsFrom;
    QStringList tagsTo;
    QStringList containerNames;
    Source source = Source::live;

    bool operator==(const DeploymentEvent&) const = default;

    // Server UUID (upper case) ":" whole seconds ":" repository.
    QString id() const;

    // A container's image text split into repository and tag; a digest
    // reference keeps its "@" in the tag, a bare image id has an empty tag.
    struct ImageReference {
        QString repository;
        QString tag;
        bool operator==(const ImageReference&) const = default;
    };
    static ImageReference parseImageReference(const QString& image);

    static QString sourceText(Source source);
    // Exact "live" or "daemon".
    static std::optional<Source> sourceFromText(const QString& text);
};
