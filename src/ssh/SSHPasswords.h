#pragma once

#include "model/JsonNode.h"
#include "model/JumpHost.h"
#include "ssh/Keychain.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

struct Server;

// The stored SSH logins of one server: its own and its jump host's, each bound
// to the endpoint it was entered for. Kept in the keychain, never in files.
struct SSHPasswords {
    struct Login {
        JumpHost host;
        std::optional<JumpHost> via; // target logins: the jump host in front when entered
        QString password;

        bool operator==(const Login&) const = default;

        // A typed password wins; else the stored login while its endpoint and
        // via are unchanged; nothing for endpoints that do not use a password.
        static std::optional<Login> resolve(const std::optional<JumpHost>& endpoint,
            const std::optional<JumpHost>& via, const QString& typedPassword, const std::optional<Login>& stored);

        JsonNode toJson() const;
        static Login fromJson(const QJsonValue& value, const QString& what = QStringLiteral("Login"));
    };

    std::optional<Login> target;
    std::optional<Login> jump;

    bool operator==(const SSHPasswords&) const = default;

    // Keychain account of a server's logins.
    static QString account(const QUuid& serverId);

    // The logins that still match the server; none when nothing is stored,
    // the keychain refuses, or the server uses no password at all (the
    // keychain is then not touched). Fails only with Keychain::KeychainLocked
    // (see Keychain::Unlock for when the unlock prompt may come).
    static QCoro::Task<SSHPasswords> load(Server server, Keychain::Unlock unlock = Keychain::Unlock::ask);
    // Writes the logins, or deletes the item when both are absent. Throws
    // Keychain::KeychainError. Takes its value by copy: the task may outlive
    // the caller's object.
    static QCoro::Task<void> save(SSHPasswords passwords, QUuid serverId);

    JsonNode toJson() const;
    static SSHPasswords fromJson(const QJsonValue& value, const QString& what = QStringLiteral("SSHPasswords"));
};
