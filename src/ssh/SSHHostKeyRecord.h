#pragma once

#include "ssh/HostKeyChange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Where the OpenSSH clients of one run record the host key each endpoint
// offered in its key exchange. ssh runs a fixed command of ours
// (KnownHostsCommand) with the key it was given; the command appends
// "HOP TYPE KEY NAME" to a file in a private folder of the run and prints
// nothing, so ssh's own known_hosts lookups and decisions stay its own.
// A server picks the key but cannot write anything else there: the name
// comes from the user's configuration, the hop from us, and nothing of the
// session or its log reaches the file. The command line's option replaces a
// KnownHostsCommand of the user's own configuration, so the command then runs
// the user's command too (UserKnownHostsCommand.h), whose answer is ssh's.
//
// A folder "tarnel-ssh-keys-<PID>-<UUID>" (0700) with the file "offered"
// (0600), removed when the object goes: a master connection that outlives the
// run and exchanges keys again finds no folder to write into. The process id
// tells the next start whether it is left over (SSHRunLeftovers.h).
class SSHHostKeyRecord {
public:
    struct Offer {
        HostKeyChange::Hop hop = HostKeyChange::Hop::target;
        QString key;  // "TYPE BASE64"
        QString name; // known_hosts name (ssh's %H)

        bool operator==(const Offer&) const = default;
    };

    // Throws std::system_error when the folder or file cannot be made.
    explicit SSHHostKeyRecord(const QString& temporaryFolder);
    ~SSHHostKeyRecord();

    SSHHostKeyRecord(const SSHHostKeyRecord&) = delete;
    SSHHostKeyRecord& operator=(const SSHHostKeyRecord&) = delete;

    QString path() const { return m_path; }
    // What the run's clients recorded so far, at most maxBytes of it.
    QList<Offer> offers() const;

    // The "KnownHostsCommand=..." option of the client of `hop`, recording
    // into recordPath and then running userCommand, the words of the user's
    // own KnownHostsCommand for that client (none: the user has none); empty
    // when ssh could not be given that path or those words as they stand (it
    // expands "${NAME}" in the command's arguments).
    static QString knownHostsCommandOption(HostKeyChange::Hop hop, const QString& recordPath, const QStringList& userCommand = {});
    // Lines that are whole and well-formed; a field cut at its bound or a
    // word that is not a key is dropped.
    static QList<Offer> parseOffers(const QByteArray& text);

    static constexpr qsizetype maxBytes = 512 * 1024;
    // Bounds of the command's fields, in bytes; a key at its bound may have
    // been cut. The longest plain key (RSA 16384) is under 3 KiB in base64.
    static constexpr int maxTypeBytes = 128;
    static constexpr int maxKeyBytes = 65536;
    static constexpr int maxNameBytes = 1024;

private:
    QString m_folder;
    QString m_path;
    int m_descriptor = -1;
};
