#pragma once

// What the server editor works through besides the application model: the
// SSH test run, the keychain read, the known_hosts edits, the SSH folder it
// lists keys from, and the view factory that makes the sudo password sheet.
// `system` gives the real ones; tests replace single members.
//
// Two calls of the model are reached through members here as well:
// the daemon install of a newly added server and the removal of a server.

#include "ssh/KnownHostsEditor.h"
#include "ssh/SSHPasswords.h"

#include <QCoroTask>
#include <QString>

#include <functional>

class AppViewModel;
class ViewFactory;
struct Server;

struct ServerEditorServices {
    // Runs "echo ok" on the candidate over a fresh connection with exactly
    // these passwords; returns the trimmed output, throws the SSH error.
    std::function<QCoro::Task<QString>(Server candidate, SSHPasswords passwords)> runCheck;
    // The stored logins that still fit the server; never throws.
    std::function<QCoro::Task<SSHPasswords>(Server server)> loadPasswords;
    KnownHostsEditor::Programs knownHostsPrograms;
    // Replaces one endpoint's known_hosts entries with the key ("TYPE BASE64")
    // the user trusted (KnownHostsEditor::remove).
    std::function<QCoro::Task<KnownHostsRemoval>(KnownHostsTarget target, QString key, KnownHostsEditor::Programs programs)>
        pinHostKey;
    QString sshFolder;  // the folder the key menus list
    QString homeFolder; // shown as "~"
    ViewFactory* viewFactory = nullptr; // makes the sudo password sheet during a removal

    // Starts the collector daemon's install on a newly saved server.
    std::function<void(AppViewModel& model, const Server& server)> installDaemon;
    // Removes the stored server, first uninstalling its daemon when asked.
    std::function<QCoro::Task<>(AppViewModel& model, Server server, bool uninstallDaemon)> removeServer;

    static ServerEditorServices system(ViewFactory& factory);
};
