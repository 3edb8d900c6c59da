#pragma once

// What the server editor holds apart from its widgets: its own copy of the
// server and the fields the form keeps beside it (the target's key or
// password, the jump host's fields, the passwords stored for the server),
// with the rules that turn them into the server and passwords a test or save
// uses. Nothing here reaches the model; the dialog does that after a test.
//
// The jump fields keep their values while the jump host is switched off; a
// server tested or saved then simply has none.

#include "model/Server.h"
#include "ssh/SSHPasswords.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What a connection test depends on: where and as whom it connects, with
// which key or typed password, through which jump host. A test's outcome
// speaks for these only.
struct TestedConnection {
    QString hostname;
    qint64 port = 22;
    QString username;
    AuthMethod authMethod;
    std::optional<JumpHost> jumpHost;
    QString sshPassword;
    QString jumpPassword;

    bool operator==(const TestedConnection&) const = default;
};

// What the keychain holds for one password field of the form: nothing that
// fits, a stored password that fits, or nothing readable because the keyring
// holds the server's item but stays locked.
enum class SavedPassword { none, saved, locked };

// The keychain's answer for the form, when it opens or asks again.
struct SavedLogins {
    SSHPasswords passwords;
    bool keyringLocked = false;
};

struct ServerEditForm {
    Server server;
    bool isNew = false;
    QString sshKeyPath = QStringLiteral("~/.ssh/id_rsa");
    bool usePassword = false;
    QString sshPassword;
    QString jumpPassword;
    SSHPasswords savedPasswords; // loaded from the keychain after the dialog opens
    // The server's item is in the keychain, but the keyring stayed locked
    // (its unlock prompt was dismissed): savedPasswords is empty for want of
    // reading, not because nothing is stored.
    bool keyringLocked = false;
    bool installDaemon = true;
    bool useJumpHost = false;
    QString jumpHostname;
    qint64 jumpPort = 22;
    QString jumpUsername = QStringLiteral("root");
    QString jumpKeyPath = QStringLiteral("~/.ssh/id_rsa");
    bool jumpUsePassword = false;

    // The form of a server: its key or password mode and its jump host's
    // fields; the defaults above where the server has nothing of its own.
    static ServerEditForm forServer(const Server& server, bool isNew);

    AuthMethod targetAuthMethod() const;
    JumpHost targetEndpoint() const;
    // None while the jump host is off or its host is empty (spaces count as filled in).
    std::optional<JumpHost> formJumpHost() const;

    // The server a test or save uses: the edited copy, untrimmed, with the
    // form's authentication and jump host.
    Server candidateServer() const;
    // The connection as the form holds it now (the name and the monitoring
    // settings are no part of it).
    TestedConnection connection() const;
    // Typed passwords win; an empty field keeps a stored one only while its
    // endpoint (and the jump host in front) is unchanged.
    SSHPasswords candidatePasswords() const;
    // The stored logins that still fit the form; they decide the password
    // placeholders.
    SSHPasswords matchingSavedPasswords() const;
    // What the target's and the jump host's password fields have behind them.
    SavedPassword targetSavedPassword() const;
    SavedPassword jumpSavedPassword() const;
    // Whether a test would need a stored password that the locked keyring
    // holds back: an endpoint that logs in by password with nothing typed.
    bool needsLockedPassword() const;

    // Copies host, port, user and authentication of the server with this id
    // (not its name, jump host or passwords) into the jump fields and clears
    // the typed jump password. False, and nothing changed, for no id or an
    // unknown one.
    bool copyJumpHost(const QList<Server>& servers, std::optional<QUuid> id);
};

// One entry of the "Copy from" menu; the first is "Manual entry" without an id.
struct CopyFromItem {
    QString text;
    std::optional<QUuid> id;

    bool operator==(const CopyFromItem&) const = default;
};

// "Manual entry", then every other server in list order by name.
QList<CopyFromItem> copyFromItems(const QList<Server>& servers, const QUuid& editedId);
