#pragma once

#include "model/AuthMethod.h"

// The intermediate host through which the SSH client reaches a server; the same
// four fields also describe one login endpoint for the SSH layer.
struct JumpHost {
    QString hostname;
    qint64 port = 22;
    QString username;
    AuthMethod authMethod;

    bool operator==(const JumpHost&) const = default;

    JsonNode toJson() const;
    static JumpHost fromJson(const QJsonValue& value, const QString& what = QStringLiteral("jumpHost"));
};

inline size_t qHash(const JumpHost& host, size_t seed = 0)
{
    return qHashMulti(seed, host.hostname, host.port, host.username, host.authMethod);
}
