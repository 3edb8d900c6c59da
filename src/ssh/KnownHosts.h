#pragma once

// How the OpenSSH client names an endpoint in known_hosts, read from its own
// resolution, and the texts around a changed host key.
//
// The client records the host it connected to after the user's ssh config
// has applied HostName (lower-cased by the client), as "host" on port 22 and
// "[host]:port" on any other port; a HostKeyAlias replaces that name whole.
// `ssh -G` prints exactly those settings, so the name is taken from there
// rather than guessed from the text the user typed. Debian hashes entries,
// which only ssh-keygen can match; see KnownHostsEditor for the edits.

#include "ssh/HostKeyChange.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One endpoint as the client knows it: the name of its entries, the user
// known_hosts files the client reads and writes for it, the system-wide ones
// it only reads, whether it writes names hashed, and its RevokedHostKeys file
// (a key revocation list or a list of public keys; empty for none).
struct KnownHostsTarget {
    QString name;
    QStringList userFiles; // absolute paths
    QStringList globalFiles = {};
    bool hashNames = false;
    QString revokedKeysFile = {};

    bool operator==(const KnownHostsTarget&) const = default;
};

// One known_hosts line that applies to a name, as `ssh-keygen -F` prints it.
struct KnownHostsEntry {
    enum class Marker { none, certAuthority, revoked };

    int lineNumber = 0; // in its file, 1-based; 0 when not given
    Marker marker = Marker::none;
    QString key; // "TYPE BASE64"

    bool operator==(const KnownHostsEntry&) const = default;
};

namespace known_hosts {

// "alias" when an alias is set, else "host" for port 22 and "[host]:port".
QString entryName(const QString& hostname, qint64 port, const QString& hostKeyAlias);

// The target from `ssh -G` output ("hostname", "port", "hostkeyalias",
// "userknownhostsfile", "globalknownhostsfile", "hashknownhosts",
// "revokedhostkeys" lines);
// nothing when the output names no host. Files that are not absolute paths
// are left out: the client would not find them where this program runs either.
std::optional<KnownHostsTarget> targetFromConfigDump(const QString& dump);

// Whether every known_hosts file of `ssh -G` output is named for certain:
// an absolute path, or "none". It prints the paths unquoted, one blank apart,
// so a path with a blank reads as pieces, one of them not absolute.
bool namesFilesForCertain(const QString& dump);

// The lines of `ssh-keygen -F` output (or of a known_hosts file), with the
// line numbers its "# Host NAME found: line N" comments give; comments and
// blank or short lines are left out.
QList<KnownHostsEntry> entriesOfLines(const QString& text);

// The keys ("TYPE BASE64") of known_hosts lines, as `ssh-keygen -F` prints
// them or ssh appends them; comments and marker lines (@revoked,
// @cert-authority) are left out.
QStringList keysOfLines(const QString& text);

// What the known_hosts entries of an endpoint's name say of the key it
// offered, the way ssh decides. A certificate that an @cert-authority line
// vouches for is ssh's to check, so it gets no verdict; any other is judged
// by the plain key inside it, which is then the key named. A key, or a
// certificate's authority, that an @revoked line names is revoked. Any other
// key is changed when keys are pinned and it is none of them, and uncertified
// when none are but an @cert-authority line vouches for the name (runs refuse
// a new key of such a host: see SSHUserHostKeyOptions).
struct OfferVerdict {
    HostKeyChange::Verdict verdict = HostKeyChange::Verdict::changed;
    QString key; // the key to name: the offer, or the plain key of a certificate

    bool operator==(const OfferVerdict&) const = default;
};
std::optional<OfferVerdict> judgeOffer(const QString& offeredKey, const QList<KnownHostsEntry>& entries);

// Whether the offer is a changed key when only these keys are pinned.
bool isChangedKey(const QString& offeredKey, const QStringList& pinnedKeys);

// A known_hosts line that pins `key` for `name`; with hashed, the name is
// written the way ssh's HashKnownHosts writes it ("|1|salt|HMAC-SHA1").
QByteArray pinLine(const QString& name, const QString& key, bool hashed);

// The command a user can run by hand: "ssh-keygen -R '[db.example]:2222'".
QString manualRemovalCommand(const QString& name);

// The command that deletes one line of a file, writing through a symbolic
// link: "sed -i --follow-symlinks '3d' '/home/me/.ssh/known_hosts'".
QString lineRemovalCommand(const QString& file, int lineNumber);

} // namespace known_hosts
