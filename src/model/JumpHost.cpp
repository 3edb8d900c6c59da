/*
 * Converts a login endpoint to and from a JSON object, leaving the authentication part to
 * AuthMethod in both directions.
 */
#include "model/JumpHost.h"

#include "model/JsonCoding.h"

JsonNode JumpHost::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("hostname"), hostname);
    node.insert(QStringLiteral("port"), port);
    node.insert(QStringLiteral("username"), username);
    node.insert(QStringLiteral("authMethod"), authMethod.toJson());
    return node;
}

JumpHost JumpHost::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader reader(value, what);
    JumpHost host;
    // All four keys are required: a missing port throws JsonDecodeError and does not fall back to
    // the struct's 22.
    host.hostname = reader.requiredString(QStringLiteral("hostname"));
    host.port = reader.requiredInteger(QStringLiteral("port"));
    host.username = reader.requiredString(QStringLiteral("username"));
    // Passing the path lets nested errors name "jumpHost.authMethod".
    host.authMethod = AuthMethod::fromJson(reader.required(QStringLiteral("authMethod")), reader.path(QStringLiteral("authMethod")));
    return host;
}
