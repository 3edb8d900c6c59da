#pragma once

// Finds and removes one endpoint's entries in the user's known_hosts files,
// the way the OpenSSH client itself names them (see KnownHosts.h): the
// endpoint is resolved with `ssh -G`, entries are looked up with
// `ssh-keygen -F NAME -f FILE` (which also matches hashed lines) and removed
// with `ssh-keygen -R NAME -f FILE`, one file at a time. Nothing else in the
// files is touched: a server on another port, or the bare host of a server on
// a non-standard port, keeps its pinned key.
//
// Every child runs asynchronously with its standard input and output on
// /dev/null (only `ssh -G` is read); each run is bounded in time. The
// operations are free coroutines holding no object, so a caller may go away
// while they run.

#include "model/JumpHost.h"
#include "ssh/KnownHosts.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class KnownHostsEditor {
public:
    struct Programs {
        QString ssh = QStringLiteral("/usr/bin/ssh");
        QString keygen = QStringLiteral("/usr/bin/ssh-keygen");
        // Empty: the user's own ssh config, as every SSH run uses.
        QString configFile;
    };

    // The endpoint as a run reaches it (the same sanitised user and host, the
    // same port); nothing when ssh cannot resolve it.
    static QCoro::Task<std::optional<KnownHostsTarget>> resolve(JumpHost endpoint, Programs programs);

    // Whether any user file holds an entry of the target's name.
    static QCoro::Task<bool> contains(KnownHostsTarget target, Programs programs);

    // Removes the target's entries from every user file in which ssh-keygen
    // finds one; true only when at least one file held an entry and its
    // removal succeeded (ssh-keygen -R also succeeds when nothing matched).
    static QCoro::Task<bool> remove(KnownHostsTarget target, Programs programs);

    static constexpr int toolTimeoutMilliseconds = 10000;
};
