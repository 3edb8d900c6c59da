/*
 * Stores a login method as an object whose single key names the kind, and reads it back by looking
 * at which key is present.
 */
#include "model/AuthMethod.h"

#include "model/JsonCoding.h"

JsonNode AuthMethod::toJson() const
{
    JsonNode node = JsonNode::object();
    if (kind == Kind::password) {
        // The empty object only marks the kind; a path left in the record isn't written.
        node.insert(QStringLiteral("password"), JsonNode::object());
    } else {
        JsonNode key = JsonNode::object();
        key.insert(QStringLiteral("path"), path);
        node.insert(QStringLiteral("sshKey"), key);
    }
    return node;
}

AuthMethod AuthMethod::fromJson(const QJsonValue& value, const QString& what)
{
    const QJsonObject object = json::toObject(value, what);
    const bool hasKey = object.contains(QStringLiteral("sshKey"));
    const bool hasPassword = object.contains(QStringLiteral("password"));
    // Equal flags mean both keys or neither: {} gives false and false, and an object with both
    // gives true and true. Either way the kind would be ambiguous.
    if (hasKey == hasPassword)
        throw JsonDecodeError(QStringLiteral("Invalid number of keys found, expected one."));
    if (hasPassword) {
        // The result is dropped; the call is made for its check that the value is an object.
        json::toObject(object.value(QStringLiteral("password")), what + QStringLiteral(".password"));
        return password();
    }
    const json::ObjectReader key(object.value(QStringLiteral("sshKey")), what + QStringLiteral(".sshKey"));
    return sshKey(key.requiredString(QStringLiteral("path")));
}
