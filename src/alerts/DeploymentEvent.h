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

    static QString sourceText(Source source);
    // Exact "live" or "daemon".
    static std::optional<Source> sourceFromText(const QString& text);
};
