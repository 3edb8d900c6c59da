#pragma once

#include <QByteArray>
#include <QString>

// Where the OpenSSH clients of one run write their own messages (`ssh -E`),
// apart from the standard error that also carries what the server sends (its
// banner, the remote command's errors). They are shown, never read for a
// verdict: ssh logs a server's disconnect reason and login-method list with
// their line breaks, so a server can write whole lines here too.
//
// A file "tarnel-ssh-log-<PID>-<UUID>" (mode 0600) in the per-user private
// folder, removed when the object goes; a master connection that outlives the
// run keeps writing to the removed file. The process id tells the next start
// whether a log is left over from a program that was killed (SSHRunLeftovers.h).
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

    // Up to `size` bytes of an open file from `start`, as far as it goes.
    static QByteArray readAt(int descriptor, qint64 start, qsizetype size);

private:
    QString m_path;
    int m_descriptor = -1;
};
