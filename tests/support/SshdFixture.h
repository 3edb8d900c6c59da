#pragma once

#include "model/JumpHost.h"
#include "model/Server.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <initializer_list>
#include <memory>

// A real OpenSSH server on 127.0.0.1 for remote tests: `/usr/sbin/sshd -D` with
// its own host key, configuration and free port, logging in the test accounts
// that scripts/test-env makes (a key-only one and a password one, both with
// /bin/sh, and the sudo accounts of the collector daemon tests, which log in
// with the key). The client key that the key accounts accept is made here too.
// Start a second fixture to act as a jump host.
//
// The OpenSSH client records host keys in the running user's real
// known_hosts; the fixture removes the entries of its port when it starts and
// stops. Stopping also ends every connection the server still serves, so no
// shared master connection of the client outlives the test.
class SshdFixture {
public:
    struct Options {
        int maxStartups = 0; // 0: sshd's default; the fleet benchmark raises both
        int maxSessions = 0;
        QStringList environment; // NAME=VALUE for every session (sshd SetEnv), e.g. another PATH
        QString forceCommand;    // run instead of every session's command (sshd ForceCommand)
        bool keepLog = false;    // log logins and password attempts into a file that log() reads
    };

    static constexpr char host[] = "127.0.0.1";
    static constexpr char keyUser[] = "tarnel-key";
    static constexpr char passwordUser[] = "tarnel-pw";
    // Kept in step with scripts/test-env.
    static constexpr char password[] = "t4rnel Pass'word";

    // The sudo accounts (scripts/test-env): all log in with the client key,
    // and sudoPassword is the sudo password of each.
    static constexpr char sudoPasswordless[] = "tarnel-sudo";       // NOPASSWD for everything
    static constexpr char sudoWithPassword[] = "tarnel-sudo-pw";    // sudo asks for the password
    static constexpr char sudoNotAllowed[] = "tarnel-nosudo";       // no sudo rule
    static constexpr char sudoNeedsTerminal[] = "tarnel-tty";       // requiretty
    static constexpr char sudoPasswordButSh[] = "tarnel-sudo-sh";   // password, but NOPASSWD for sh
    static constexpr char sudoPassword[] = "Sudo t4rnel'pa$s";
    static QStringList sudoAccounts();
    // Whether scripts/test-env made the account on this machine.
    static bool hasAccount(const QString& account);

    SshdFixture();
    explicit SshdFixture(Options options);
    ~SshdFixture();

    SshdFixture(const SshdFixture&) = delete;
    SshdFixture& operator=(const SshdFixture&) = delete;

    // Starts the server; returns an empty text on success, else what went wrong.
    QString start();
    // Starts each server in turn, up to the first that fails; what went wrong.
    static QString startAll(std::initializer_list<SshdFixture*> servers);
    void stop();
    // Starts again on the same port with a newly generated host key, as a
    // reinstalled server would; the client's known_hosts still has the old one.
    // keepConnections: the connections it serves stay up, as a service
    // manager's restart of sshd leaves them (a client's master included).
    // keyType: the type of its one new key ("ed25519", "ecdsa", "rsa"), the
    // only type it then offers.
    QString restartWithNewHostKey(bool keepConnections = false, const QString& keyType = QStringLiteral("ed25519"));
    // The same with a new ed25519 key that it offers inside a host
    // certificate for 127.0.0.1, signed by the private key at authorityKey
    // (as a server whose operator uses a certificate authority, or a man in
    // the middle with an authority of its own, would).
    QString restartWithCertifiedHostKey(const QString& authorityKey);
    // The host key it offers now, "TYPE BASE64".
    QString hostKey() const;
    // Its host certificate, "TYPE BASE64"; empty when it offers none.
    QString hostCertificate() const;

    bool isRunning() const;
    // The listening server's process id; 0 when it is not running.
    qint64 processId() const { return m_sshd ? m_sshd->processId() : 0; }
    quint16 port() const { return m_port; }
    QString clientKeyPath() const;
    // What the server logged so far (keepLog), e.g. "Accepted password for ..." and "Failed password for ...".
    QString log() const;

    // Endpoints and servers of the two test accounts on this server.
    JumpHost keyEndpoint() const;
    JumpHost passwordEndpoint() const;
    Server keyServer() const;
    Server passwordServer() const;
    // The key account's server reached through the key account of `jump`.
    Server keyServerBehind(const SshdFixture& jump) const;
    // A server that logs in to one of the sudo accounts with the client key.
    Server sudoServer(const QString& account) const;

    // Removes the known_hosts entry of 127.0.0.1:port (serialised between test programs).
    static void forgetHostKey(quint16 port);

    // The running user's known_hosts, where the client records host keys.
    static QString knownHostsPath();
    // Held around every edit of that file: ssh-keygen rewrites it whole, so
    // two test programs editing at once could bring back each other's
    // removed entries. Not reentrant: forgetHostKey takes it too.
    class KnownHostsLock {
    public:
        KnownHostsLock();
        ~KnownHostsLock();
        KnownHostsLock(const KnownHostsLock&) = delete;
        KnownHostsLock& operator=(const KnownHostsLock&) = delete;

    private:
        int m_descriptor = -1;
    };

private:
    QString writeConfiguration();
    QString generateHostKey(const QString& keyType);
    QString restart(bool keepConnections, const QString& keyType, const QString& authorityKey);
    QString launch(bool forgetKnownHost);
    void endServedConnections();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<QProcess> m_sshd;
    quint16 m_port = 0;
    bool m_certified = false; // it offers host_key-cert.pub
};
