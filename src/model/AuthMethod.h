#pragma once

#include "model/JsonNode.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QString>

// How a server or jump host is logged in to. The password itself lives in the
// keychain, never here.
struct AuthMethod {
    enum class Kind { sshKey, password };

    Kind kind = Kind::sshKey;
    QString path; // key file, only for sshKey; may start with "~"

    static AuthMethod sshKey(const QString& path) { return { Kind::sshKey, path }; }
    static AuthMethod password() { return { Kind::password, {} }; }

    bool isPassword() const { return kind == Kind::password; }

    bool operator==(const AuthMethod& other) const
    {
        return kind == other.kind && (kind == Kind::password || path == other.path);
    }

    // {"sshKey": {"path": ...}} or {"password": {}}
    JsonNode toJson() const;
    static AuthMethod fromJson(const QJsonValue& value, const QString& what = QStringLiteral("authMethod"));
};

inline size_t qHash(const AuthMethod& auth, size_t seed = 0)
{
    return qHashMulti(seed, int(auth.kind), auth.kind == AuthMethod::Kind::sshKey ? auth.path : QString());
}
