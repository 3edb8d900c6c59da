#pragma once

#include "model/JumpHost.h"
#include "model/Server.h"
#include "ssh/ChildProcessRunner.h"
#include "ssh/ConnectionQueue.h"
#include "ssh/PrivateTemporaryFolder.h"
#include "ssh/SSHError.h"
#include "ssh/SSHHostKeyRecord.h"
#include "ssh/SSHPasswords.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// What the user's own configuration asks of each hop's client where it
// decides which host keys are trusted, as `ssh -G` reads it for the run's own
// options and destination. Our options replace theirs, so a run carries
// theirs on.
struct SSHUserHostKeyOptions {
    struct Hop {
        // Their KnownHostsCommand's words (empty: none); absent where not
        // known for certain, and the hop then records no offered key.
        std::optional<QStringList> knownHostsCommand;
        // StrictHostKeyChecking yes: no key of a host it does not know.
        bool refusesNewHosts = false;
        // An @cert-authority line of the files the hop's client reads applies
        // to its known_hosts name: the user trusts the host through that
        // authority, and their ssh never takes a plain key in its place
        // without asking. Also set where it was not looked up (a run over a
        // master) or the look-up failed: no key is taken that ssh may refuse.
        bool authorityVouches = false;

        // Whether the hop's client may take the key of a host it finds no
        // key for (StrictHostKeyChecking accept-new).
        bool takesNewKeys() const { return !refusesNewHosts && !authorityVouches; }
    };
    Hop target;
    Hop jump;
};

// Runs shell commands on monitored servers through the system OpenSSH client.
// Runs are asynchronous child processes on the calling thread and share one
// master connection per endpoint; the service keeps no state between runs but
// the list of runs under way, so that quitting can end them.
class SSHService {
public:
    // Shut down when the application is about to quit (when the first call
    // comes while an application object exists).
    static SSHService& shared();

    // For tests and tools: another client program or private folder.
    // An absent folder means no connection sharing and no password pipes.
    // connectionLimit: the most new connections being opened at once.
    SSHService(QString sshProgram, std::optional<QString> temporaryFolder, int connectionLimit = defaultConnectionLimit);
    // With no folder, a run that needs a password pipe fails with the choice's problem.
    SSHService(QString sshProgram, PrivateTemporaryFolder::Choice temporaryFolder, int connectionLimit = defaultConnectionLimit);

    // Outputs longer than this are decoded on a worker thread.
    static constexpr qsizetype decodeOnWorkerBytes = qsizetype(256) << 10;

    // Runs `command` on `server` and returns its standard output trimmed at
    // both ends. timeout: seconds, absent = 30. stdinData absent = /dev/null.
    // passwords absent = the server's stored logins. fresh: no connection
    // sharing on either hop. outputLimit: the most bytes of each output stream;
    // a stream that passes it ends the run with SSHError::outputTooLarge.
    // A run that has to open a connection first waits for its turn in the
    // connection queue; the time-out counts from the client's start.
    // A failed run's SSHError tells whether ssh refused a host key: the
    // clients of both hops record the key each endpoint offers in the run's
    // own key exchange (SSHHostKeyRecord); when ssh failed and an endpoint's
    // offer is none of the keys known_hosts pins for it, that endpoint's key
    // changed. A run through a shared master exchanges no keys and gets no
    // such verdict. No second connection is made.
    // Throws SSHError, std::system_error (password pipe, client log, host key
    // record), std::runtime_error
    // (no private folder for the pipes, naming the places tried and why),
    // Keychain::KeychainLocked (stored logins behind a locked keyring whose
    // prompt was dismissed) or ProcessLaunchError (also after shutDown).
    QCoro::Task<QString> execute(QString command, Server server, std::optional<double> timeout = std::nullopt,
        std::optional<QByteArray> stdinData = std::nullopt, std::optional<SSHPasswords> passwords = std::nullopt,
        bool fresh = false, qsizetype outputLimit = defaultOutputLimit);

    // Ends every run under way and refuses new ones (see ChildProcessRunner).
    // Master connections that earlier runs left behind stay up as they were
    // asked to; a jump host's master whose proxy command belongs to a run
    // still under way ends with that run.
    bool shutDown();
    // How many runs of any service are under way, from their call to their
    // end, the look-ups before a connection included: a program that ends
    // without shutDown can let them finish first.
    static int runsUnderWay();
    const ChildProcessRunner& childProcesses() const { return m_processes; }
    const ConnectionQueue& connectionQueue() const { return m_connections; }

    // Ends the server's master connections now (`ssh -O exit`), the target's
    // and then its jump host's, rather than leaving them up for their
    // persist time. Never fails; does nothing where no master is up.
    QCoro::Task<> closeMasterConnections(Server server);
    // Ends the masters of `before` that `after` does not use (its endpoint or
    // jump host changed), which would otherwise stay up unused.
    QCoro::Task<> closeReplacedMasterConnections(Server before, Server after);

    // The options of one hop. An empty controlFolder turns sharing off.
    // ssh takes the key of a host it does not know yet, unless the user's own
    // configuration refuses such keys or an authority vouches for the host
    // (refusesNewHosts: SSHUserHostKeyOptions::Hop::takesNewKeys is false).
    static QStringList sshArguments(const JumpHost& endpoint, const std::optional<JumpHost>& via,
        const QUuid& serverId, bool fresh, bool hasPasswordPipe, const QString& controlFolder, bool refusesNewHosts = false);
    using UserHostKeyOptions = SSHUserHostKeyOptions;
    // The whole argument list of a run (options, proxy command, destination,
    // command). clientLog: where both hops' clients write their own messages;
    // hostKeyRecord: where they record the host keys offered to them, each
    // hop only where its user's command is known, which the recorder runs.
    QStringList runArguments(const QString& command, const Server& server, bool fresh,
        const QString& targetPipe, const QString& jumpPipe, const QString& clientLog = QString(),
        const QString& hostKeyRecord = QString(), const UserHostKeyOptions& userOptions = {}) const;
    // Both hops' options of the user (their look-ups run at once).
    QCoro::Task<UserHostKeyOptions> userHostKeyOptions(Server server, bool fresh, QString targetPipe, QString jumpPipe,
        std::optional<QProcessEnvironment> environment);

    // "cm-" + 16 hex digits of SHA-256 over the server id and [via, endpoint].
    static QString controlSocketName(const QUuid& serverId, const std::optional<JumpHost>& via, const JumpHost& endpoint);
    QString controlSocketPath(const QUuid& serverId, const std::optional<JumpHost>& via, const JumpHost& endpoint) const;
    // The names remembered by controlSocketName before it starts over.
    static constexpr qsizetype maxRememberedSocketNames = 4096;

    static QString sanitizedHostComponent(const QString& text);
    static QString shellQuoted(const QString& part);
    // OpenSSH expands "%" tokens in paths it is given (identity files, control
    // sockets) and in the proxy command: a literal "%" is written "%%".
    static QString percentEscaped(const QString& text);
    // One value of an OpenSSH option line, in double quotes.
    static QString optionQuoted(const QString& value);
    static QString expandedTilde(const QString& path);

    static JumpHost targetEndpoint(const Server& server);
    // Raises the soft limit of open descriptors to the hard one: every run
    // holds several, every master connection more. shared() does it once.
    static void raiseOpenFileLimit();
    static QString askpassProgramPath();
    // The login of a hop as OpenSSH names it in its password prompt
    // ("user@host's password: "): the askpass program answers only that prompt
    // from the hop's pipe, and only to an ssh that goes to the hop's port, so
    // no other host or port (a ProxyJump of the user's own configuration) is
    // ever given the password.
    static QString askpassLogin(const JumpHost& endpoint);

    QString sshProgram() const { return m_sshProgram; }
    // For tests: another askpass program.
    void setAskpassProgram(const QString& path) { m_askpassProgram = path; }
    // The per-user private folder of pipes, and "tarnel-ssh" in it for the
    // control sockets; empty when they could not be made safe.
    QString temporaryFolder() const { return m_temporaryFolder; }
    QString controlFolder() const { return m_controlFolder; }

    static constexpr double defaultTimeout = 30;
    // Per stream. The collection script prints a few KiB (a few hundred KiB on
    // hosts with many containers and volumes); more means a broken or hostile
    // server, whose output must not fill the application's memory.
    static constexpr qsizetype defaultOutputLimit = 4 * 1024 * 1024;
    // A few key exchanges at once keep a desktop and a crowded sshd answering
    // within the clients' connect time-out.
    static constexpr int defaultConnectionLimit = 8;
    static constexpr double closeMasterTimeout = 5;

private:
    static QString derivedControlSocketName(const QUuid& serverId, const std::optional<JumpHost>& via, const JumpHost& endpoint);
    // The control sockets of a server's masters, the target's first; none
    // without sharing.
    QStringList masterSockets(const Server& server) const;
    QCoro::Task<> closeMasters(QStringList sockets);
    // The "ProxyCommand=..." option that reaches the server through its jump
    // host; hopArguments go to the jump host's client.
    QString proxyCommandOption(const Server& server, bool fresh, const QString& jumpPipe, const QStringList& hopArguments,
        bool refusesNewHosts) const;
    QCoro::Task<UserHostKeyOptions::Hop> userHostKeyOptionsOfHop(QStringList hopArguments,
        std::optional<QProcessEnvironment> environment);
    // The askpass program's environment; targetPipe empty: it answers no target prompt.
    QProcessEnvironment askpassEnvironment(const QString& targetPipe, const Server& server) const;
    // The endpoint whose offer in the run's key exchange is none of its
    // pinned keys, or one known_hosts marks as revoked, the jump host's first
    // (the server is reached only past it); nothing when every offer is
    // pinned or nothing is pinned (see known_hosts::judgeOffer).
    QCoro::Task<std::optional<HostKeyChange>> changedHostKey(Server server, QList<SSHHostKeyRecord::Offer> offers) const;

    QString m_sshProgram;
    QString m_askpassProgram = askpassProgramPath();
    QString m_temporaryFolder;
    QString m_temporaryFolderProblem;
    QString m_controlFolder;
    ChildProcessRunner m_processes;
    ConnectionQueue m_connections;
};
