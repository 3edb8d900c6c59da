/*
 * Converts a stored server into the flat fields the editor changes, and those fields back into the
 * server, endpoints and passwords that a test or save uses. The key-or-password and jump host
 * switches are resolved in targetAuthMethod and formJumpHost, and the candidate, connection and
 * password functions build on these two. Results are computed from the current fields on each
 * call, so an edit needs no refresh here.
 */
#include "ui/editor/ServerEditForm.h"

ServerEditForm ServerEditForm::forServer(const Server& server, bool isNew)
{
    ServerEditForm form;
    form.server = server;
    form.isNew = isNew;
    // In password mode sshKeyPath keeps its default, so switching to a key later starts from
    // ~/.ssh/id_rsa.
    if (server.authMethod.isPassword())
        form.usePassword = true;
    else
        form.sshKeyPath = server.authMethod.path;
    if (server.jumpHost) {
        const JumpHost& jump = *server.jumpHost;
        form.useJumpHost = true;
        form.jumpHostname = jump.hostname;
        form.jumpPort = jump.port;
        form.jumpUsername = jump.username;
        if (jump.authMethod.isPassword())
            form.jumpUsePassword = true;
        else
            form.jumpKeyPath = jump.authMethod.path;
    }
    return form;
}

AuthMethod ServerEditForm::targetAuthMethod() const
{
    return usePassword ? AuthMethod::password() : AuthMethod::sshKey(sshKeyPath);
}

JumpHost ServerEditForm::targetEndpoint() const
{
    return JumpHost { server.hostname, server.port, server.username, targetAuthMethod() };
}

std::optional<JumpHost> ServerEditForm::formJumpHost() const
{
    if (!useJumpHost || jumpHostname.isEmpty())
        return std::nullopt;
    return JumpHost { jumpHostname, jumpPort, jumpUsername,
        jumpUsePassword ? AuthMethod::password() : AuthMethod::sshKey(jumpKeyPath) };
}

Server ServerEditForm::candidateServer() const
{
    // The copy's own authMethod and jumpHost still date from opening, as the form edits separate
    // fields; both must be overwritten. The id carries over.
    Server candidate = server;
    candidate.authMethod = targetAuthMethod();
    candidate.jumpHost = formJumpHost();
    return candidate;
}

TestedConnection ServerEditForm::connection() const
{
    // Positional: the two passwords are both QString, so swapping them would still compile. Stored
    // passwords are left out, so a keyring answer alone does not change the connection.
    return { server.hostname, server.port, server.username, targetAuthMethod(), formJumpHost(), sshPassword, jumpPassword };
}

SSHPasswords ServerEditForm::candidatePasswords() const
{
    const std::optional<JumpHost> jump = formJumpHost();
    SSHPasswords passwords;
    passwords.target = SSHPasswords::Login::resolve(targetEndpoint(), jump, sshPassword, savedPasswords.target);
    passwords.jump = SSHPasswords::Login::resolve(jump, std::nullopt, jumpPassword, savedPasswords.jump);
    return passwords;
}

SSHPasswords ServerEditForm::matchingSavedPasswords() const
{
    const std::optional<JumpHost> jump = formJumpHost();
    SSHPasswords passwords;
    // Passing no typed password leaves only stored logins to match, whatever the user has typed.
    passwords.target = SSHPasswords::Login::resolve(targetEndpoint(), jump, QString(), savedPasswords.target);
    passwords.jump = SSHPasswords::Login::resolve(jump, std::nullopt, QString(), savedPasswords.jump);
    return passwords;
}

SavedPassword ServerEditForm::targetSavedPassword() const
{
    // Checked first because savedPasswords is empty while locked and would read as none.
    if (keyringLocked)
        return SavedPassword::locked;
    return matchingSavedPasswords().target ? SavedPassword::saved : SavedPassword::none;
}

SavedPassword ServerEditForm::jumpSavedPassword() const
{
    if (keyringLocked)
        return SavedPassword::locked;
    return matchingSavedPasswords().jump ? SavedPassword::saved : SavedPassword::none;
}

bool ServerEditForm::needsLockedPassword() const
{
    if (!keyringLocked)
        return false;
    const SSHPasswords passwords = candidatePasswords();
    const std::optional<JumpHost> jump = formJumpHost();
    // Asking formJumpHost rather than jumpUsePassword ignores a jump host that is switched off but
    // still set to password.
    return (usePassword && !passwords.target) || (jump && jump->authMethod.isPassword() && !passwords.jump);
}

bool ServerEditForm::copyJumpHost(const QList<Server>& servers, std::optional<QUuid> id)
{
    if (!id)
        return false;
    for (const Server& source : servers) {
        if (source.id != *id)
            continue;
        // The typed password belonged to the previous jump host and must not go to the copied one.
        jumpPassword.clear();
        jumpHostname = source.hostname;
        jumpPort = source.port;
        jumpUsername = source.username;
        if (source.authMethod.isPassword()) {
            jumpUsePassword = true;
        } else {
            jumpKeyPath = source.authMethod.path;
            jumpUsePassword = false;
        }
        return true;
    }
    return false;
}

QList<CopyFromItem> copyFromItems(const QList<Server>& servers, const QUuid& editedId)
{
    QList<CopyFromItem> items { { QStringLiteral("Manual entry"), std::nullopt } };
    // Compared by id, so another server with the same name stays listed.
    for (const Server& server : servers)
        if (server.id != editedId)
            items.append({ server.name, server.id });
    return items;
}
