#include "ui/editor/ServerEditorServices.h"

#include "app/AppViewModel.h"
#include "ssh/SSHService.h"

#include <QDir>

#include <stdexcept>

namespace {

QCoro::Task<> removeThroughModel(AppViewModel* model, Server server, bool uninstallDaemon)
{
    // PENDING MODEL CALL: AppViewModel::removeServer(server, uninstallDaemon)
    // arrives with the model's daemon install and removal; this is its one hook.
    Q_UNUSED(model);
    Q_UNUSED(server);
    Q_UNUSED(uninstallDaemon);
    throw std::runtime_error("Removing servers is not available in this build.");
    co_return;
}

} // namespace

ServerEditorServices ServerEditorServices::system(ViewFactory& factory)
{
    ServerEditorServices services;
    services.runCheck = [](Server candidate, SSHPasswords passwords) {
        return SSHService::shared().execute(QStringLiteral("echo ok"), std::move(candidate), std::nullopt, std::nullopt,
            std::move(passwords), true);
    };
    services.loadPasswords = [](Server server) { return SSHPasswords::load(std::move(server)); };
    services.removeKnownHosts = [](KnownHostsTarget target, KnownHostsEditor::Programs programs) {
        return KnownHostsEditor::remove(std::move(target), std::move(programs));
    };
    services.sshFolder = QDir::homePath() + QStringLiteral("/.ssh");
    services.homeFolder = QDir::homePath();
    services.viewFactory = &factory;
    services.installDaemon = [](AppViewModel&, const Server&) {
        // PENDING MODEL CALL: AppViewModel::installDaemon(server) arrives with
        // the model's daemon install and removal; this is its one hook.
    };
    services.removeServer = [](AppViewModel& model, Server server, bool uninstallDaemon) {
        return removeThroughModel(&model, std::move(server), uninstallDaemon);
    };
    return services;
}
