/*
 * Builds the real services of the server editor: small lambdas that forward to the SSH service,
 * the stored passwords, the known_hosts editor and the model, plus the two folders.
 */
#include "ui/editor/ServerEditorServices.h"

#include "app/AppViewModel.h"
#include "ssh/SSHService.h"

#include <QDir>

ServerEditorServices ServerEditorServices::system(ViewFactory& factory)
{
    ServerEditorServices services;
    services.runCheck = [](Server candidate, SSHPasswords passwords) {
        return SSHService::shared().execute(QStringLiteral("echo ok"), std::move(candidate), std::nullopt, std::nullopt,
            std::move(passwords), true);
    };
    services.loadPasswords = [](Server server) { return SSHPasswords::load(std::move(server)); };
    // remove takes the programs before the key, the reverse of this member's own order.
    services.pinHostKey = [](KnownHostsTarget target, QString key, KnownHostsEditor::Programs programs) {
        return KnownHostsEditor::remove(std::move(target), std::move(programs), std::move(key));
    };
    services.sshFolder = QDir::homePath() + QStringLiteral("/.ssh");
    services.homeFolder = QDir::homePath();
    // Only the address is kept, so the factory has to outlive these services and their copies.
    services.viewFactory = &factory;
    services.installDaemon = [](AppViewModel& model, const Server& server) { model.installDaemon(server); };
    services.removeServer = [](AppViewModel& model, Server server, bool uninstallDaemon) {
        return model.removeServer(std::move(server), uninstallDaemon);
    };
    return services;
}
