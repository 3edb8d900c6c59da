#pragma once

// Finds and removes one endpoint's entries in the user's known_hosts files,
// the way the OpenSSH client itself names them (see KnownHosts.h): the
// endpoint is resolved with `ssh -G`, entries are looked up with
// `ssh-keygen -F NAME -f FILE` (which also matches hashed lines). Removal
// edits the files itself (KnownHostsFile.h): only the endpoint's own name
// goes, so a server on another port, the bare host of a server on a
// non-standard port, another host on a shared line and every host of a
// wildcard line keep their pinned keys. (`ssh-keygen -R` drops whole lines,
// shared and wildcard ones included, and replaces a symbolic link.)
//
// Every child runs asynchronously with its standard input and output on
// /dev/null (only `ssh -G` is read); each run is bounded in time. The
// operations are free coroutines holding no object, so a caller may go away
// while they run.

#include "model/JumpHost.h"
#include "ssh/KnownHosts.h"
#include "ssh/KnownHostsLines.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// A pattern line that still pins the endpoint after a removal.
struct KnownHostsPatternPin {
    QString file;
    known_hosts::PatternLine line;

    bool operator==(const KnownHostsPatternPin&) const = default;
};

// A known_hosts line for a name, with the file that holds it.
struct KnownHostsFileEntry {
    QString file;
    KnownHostsEntry entry;

    bool operator==(const KnownHostsFileEntry&) const = default;
};

struct KnownHostsRemoval {
    // At least one file held the endpoint's own entry and lost it.
    bool removed = false;
    // The key asked for is pinned in the first user file.
    bool pinned = false;
    // Lines with wildcard or negated patterns that apply to the endpoint;
    // left as they are, since they pin other hosts too.
    QList<KnownHostsPatternPin> patternPins;
    // The key asked for is one an @revoked line names for the endpoint:
    // nothing was edited, every pin stays.
    bool revoked = false;
    // After a key was pinned: lines that still pin another key for the
    // endpoint in what the edit leaves alone (a system-wide file, a pattern
    // line), so that key keeps working too.
    QList<KnownHostsFileEntry> otherPins;
};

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

    // Every line of the user and system-wide files that applies to the
    // target's name (plain and hashed names, patterns, marker lines), file
    // by file, then what the target's RevokedHostKeys file revokes, as
    // @revoked entries: each key of a list of keys, or, from a key
    // revocation list, the plain key of `offeredKey` when the list revokes
    // it. A file that cannot be read (or is over maxRevokedKeysBytes)
    // revokes the offered key: ssh refuses every key then.
    static QCoro::Task<QList<KnownHostsFileEntry>> entries(KnownHostsTarget target, Programs programs,
        QString offeredKey = QString());

    // Whether an @cert-authority line of the user or system-wide files
    // applies to the target's name: ssh then trusts the host through that
    // authority, and a plain key it has not pinned is no new host's key to
    // take. Files without such a marker are passed over without a child
    // process; a file that holds one is asked with `ssh-keygen -F`. When a
    // file cannot be read through or the tool gives no answer, an authority
    // is taken to vouch (no key is then taken that ssh might refuse).
    static QCoro::Task<bool> authorityVouches(KnownHostsTarget target, Programs programs);

    // The keys ("TYPE BASE64") that the user and system-wide files pin for
    // the target's name.
    static QCoro::Task<QStringList> pinnedKeys(KnownHostsTarget target, Programs programs);

    // Removes the target's own entries from every user file and reports the
    // pattern lines that still apply to it. Given a key ("TYPE BASE64"), the
    // first user file, where ssh itself records keys, pins that key for the
    // name in the same rewrite (hashed when the target hashes names), and
    // the lines that still pin another key are reported; a key that an
    // @revoked line names for the target is never pinned, and then nothing
    // is removed either. The file work runs on a worker thread.
    static QCoro::Task<KnownHostsRemoval> remove(KnownHostsTarget target, Programs programs, QString pinnedKey = QString());

    static constexpr int toolTimeoutMilliseconds = 10000;
    static constexpr qsizetype maxRevokedKeysBytes = 16 * 1024 * 1024;
    // Files up to this size are looked through for the marker on a worker
    // thread; a larger one is left to ssh-keygen.
    static constexpr qsizetype maxScannedKnownHostsBytes = 64 * 1024 * 1024;
};
