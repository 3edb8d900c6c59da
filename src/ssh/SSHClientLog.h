#pragma once

#include <QString>

// Where the OpenSSH clients of one run write their own messages (`ssh -E`),
// apart from the standard error that also carries what the server sends (its
// banner, the remote command's errors). Only these messages can tell that ssh
// itself refused a host key: a server can print the same words.
//
// A file "tarnel-ssh-log-<UUID>" (mode 0600) in the per-user private folder,
// removed when the object goes; a master connection that outlives the run
// keeps writing to the removed file.
class SSHClientLog {
public:
    // Throws std::system_error when the file cannot be made.
    explicit SSHClientLog(const QString& temporaryFolder);
    ~SSHClientLog();

    SSHClientLog(const SSHClientLog&) = delete;
    SSHClientLog& operator=(const SSHClientLog&) = delete;

    QString path() const { return m_path; }
    // The end of what the clients wrote, at most maxBytes, from a line start:
    // a client's failure is its last words.
    QString text() const;

    static constexpr qsizetype maxBytes = 64 * 1024;

    // The clients' own words in such a text: everything before the first
    // line that reports a server's disconnect ("Received disconnect from",
    // "Disconnected from"). A disconnect's reason is the server's text, and
    // ssh writes it with its line breaks kept: what follows could be any
    // line a server chose, "Host key verification failed." included.
    static QString ownMessages(const QString& text);

private:
    QString m_path;
    int m_descriptor = -1;
};
