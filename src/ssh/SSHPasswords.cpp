/*
 * Stores a server's SSH logins as one JSON text in the keychain and decides which of them still
 * apply. load() takes that text through fromJson() and then Login::resolve(), which drops logins
 * entered for another endpoint or route. save() writes what toJson() gives under the same
 * account(), so the keys written and read must stay in step.
 */
#include "ssh/SSHPasswords.h"

#include "model/JsonCoding.h"
#include "model/Server.h"
#include "ssh/Keychain.h"

#include <QJsonDocument>

std::optional<SSHPasswords::Login> SSHPasswords::Login::resolve(const std::optional<JumpHost>& endpoint,
    const std::optional<JumpHost>& via, const QString& typedPassword, const std::optional<Login>& stored)
{
    if (!endpoint || !endpoint->authMethod.isPassword())
        return std::nullopt;
    // Bound to the endpoint and jump host as they are now, which is what a later stored login is
    // compared with.
    if (!typedPassword.isEmpty())
        return Login { *endpoint, via, typedPassword };
    // Comparing via as well means that adding, changing or removing the jump host in front makes
    // the stored password stop matching, even when the host itself is the same.
    if (stored && stored->host == *endpoint && stored->via == via)
        return stored;
    return std::nullopt;
}

JsonNode SSHPasswords::Login::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("host"), host.toJson());
    // With no jump host the key is left out, and fromJson() reads it as optional.
    if (via)
        node.insert(QStringLiteral("via"), via->toJson());
    node.insert(QStringLiteral("password"), password);
    return node;
}

SSHPasswords::Login SSHPasswords::Login::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader reader(value, what);
    Login login;
    login.host = JumpHost::fromJson(reader.required(QStringLiteral("host")), reader.path(QStringLiteral("host")));
    login.via = reader.optional(QStringLiteral("via"),
        [&](const QJsonValue& v) { return JumpHost::fromJson(v, reader.path(QStringLiteral("via"))); });
    login.password = reader.requiredString(QStringLiteral("password"));
    return login;
}

JsonNode SSHPasswords::toJson() const
{
    JsonNode node = JsonNode::object();
    if (target)
        node.insert(QStringLiteral("target"), target->toJson());
    if (jump)
        node.insert(QStringLiteral("jump"), jump->toJson());
    return node;
}

SSHPasswords SSHPasswords::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader reader(value, what);
    SSHPasswords passwords;
    passwords.target = reader.optional(QStringLiteral("target"),
        [&](const QJsonValue& v) { return Login::fromJson(v, reader.path(QStringLiteral("target"))); });
    passwords.jump = reader.optional(QStringLiteral("jump"),
        [&](const QJsonValue& v) { return Login::fromJson(v, reader.path(QStringLiteral("jump"))); });
    return passwords;
}

QString SSHPasswords::account(const QUuid& serverId)
{
    // Built from the id alone, so the item stays the same when the server's host or user is
    // edited; this is why load() must match the endpoints again.
    return QStringLiteral("ssh-passwords-") + json::uuidText(serverId);
}

// The server is taken by value because the coroutine still uses it after the keychain wait, when a
// reference could dangle.
QCoro::Task<SSHPasswords> SSHPasswords::load(Server server, Keychain::Unlock unlock)
{
    const bool jumpUsesPassword = server.jumpHost && server.jumpHost->authMethod.isPassword();
    if (!server.authMethod.isPassword() && !jumpUsesPassword)
        co_return SSHPasswords {};

    const std::optional<QString> text = co_await Keychain::readString(account(server.id), unlock);
    if (!text)
        co_return SSHPasswords {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    // Text that does not parse or decode counts as nothing stored instead of failing the load.
    if (parseError.error != QJsonParseError::NoError)
        co_return SSHPasswords {};
    SSHPasswords stored;
    try {
        stored = fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
    } catch (const JsonDecodeError&) {
        co_return SSHPasswords {};
    }

    // Puts the server's own endpoint into the type stored logins use, so that resolve() can
    // compare the two.
    const JumpHost target { server.hostname, server.port, server.username, server.authMethod };
    SSHPasswords result;
    result.target = Login::resolve(target, server.jumpHost, QString(), stored.target);
    // The empty typed password leaves only the stored login to consider. A jump login has no host
    // in front of it, so one stored with a via does not match.
    result.jump = Login::resolve(server.jumpHost, std::nullopt, QString(), stored.jump);
    co_return result;
}

QCoro::Task<void> SSHPasswords::save(SSHPasswords passwords, QUuid serverId)
{
    const QString itemAccount = account(serverId);
    if (!passwords.target && !passwords.jump) {
        co_await Keychain::deleteItem(itemAccount);
        co_return;
    }
    const QString text = QString::fromUtf8(passwords.toJson().toJson(JsonNode::WriteOptions { false, false, true }));
    co_await Keychain::writeString(text, itemAccount);
}
