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

#include <QString>
#include <QStringList>

#include <optional>

// One endpoint as the client knows it: the name of its entries, the user
// known_hosts files the client reads and writes for it, the system-wide ones
// it only reads, and whether it writes names hashed.
struct KnownHostsTarget {
    QString name;
    QStringList userFiles; // absolute paths
    QStringList globalFiles = {};
    bool hashNames = false;

    bool operator==(const KnownHostsTarget&) const = default;
};

namespace known_hosts {

// "alias" when an alias is set, else "host" for port 22 and "[host]:port".
QString entryName(const QString& hostname, qint64 port, const QString& hostKeyAlias);

// The target from `ssh -G` output ("hostname", "port", "hostkeyalias",
// "userknownhostsfile", "globalknownhostsfile", "hashknownhosts" lines);
// nothing when the output names no host. Files that are not absolute paths
// are left out: the client would not find them where this program runs either.
std::optional<KnownHostsTarget> targetFromConfigDump(const QString& dump);

// The keys ("TYPE BASE64") of known_hosts lines, as `ssh-keygen -F` prints
// them or ssh appends them; comments and marker lines (@revoked,
// @cert-authority) are left out.
QStringList keysOfLines(const QString& text);

// Whether a key an endpoint offered ("TYPE BASE64") tells that its host key
// changed: something is pinned for it and the offer is none of it, whatever
// its type. A certificate is no plain key: the known_hosts lines that vouch
// for it (a certificate authority's) are not read here.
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
