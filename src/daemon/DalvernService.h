#pragma once

// The collector daemon service: every exchange with the daemon on a server is
// one shell command through a command runner (the shared SSH runner's
// execute), and every answer is that command's output. This covers the
// command channel (status and privilege detection, privileged runs with sudo
// failures told apart) and the install, upgrade and removal steps.
//
// The service holds only constant fields. The daemon's folder, its database
// and the folder of the daemon files shipped with the program are fixed for
// the process (Options' defaults); tests give their own, and their own runner.
// Both remote paths are inserted unquoted into commands, so they never hold
// shell syntax.

#include "daemon/DalvernError.h"
#include "daemon/DalvernTypes.h"
#include "daemon/SudoMode.h"
#include "model/Server.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class SSHService;

class DalvernService {
public:
    // Runs one command on a server: (command, server, time-out in seconds or
    // the runner's default, standard input or none). Returns the trimmed
    // output; throws SSHError::commandFailed for a non-zero exit.
    using CommandRunner = std::function<QCoro::Task<QString>(
        QString command, Server server, std::optional<double> timeout, std::optional<QByteArray> stdinData)>;
    // One progress line; an empty function logs nothing.
    using Log = std::function<void(const QString& line)>;

    struct Options {
        CommandRunner runner; // empty: the SSH runner's execute
        QString remoteDir = QStringLiteral("/opt/dalvern");
        QString dbPath = QStringLiteral("/opt/dalvern/stats.db");
        QString resourceFolder; // empty: the program's "daemon" resources
    };

    // The settings of an installed daemon.
    struct Config {
        qint64 interval = 60;
        qint64 maxDays = 30;
        qint64 maxSizeMB = 100;
        bool operator==(const Config&) const = default;
    };

    // The one service of the process, on the shared SSH runner.
    static DalvernService& shared();

    explicit DalvernService(SSHService& ssh);
    DalvernService(SSHService& ssh, Options options);

    SSHService& ssh;
    const CommandRunner runner;
    const QString remoteDir;
    const QString dbPath;
    const QString resourceFolder;
    // The version this application installs.
    static inline const QString currentVersion = QStringLiteral("8");
    static constexpr double privilegedTimeout = 300;

    // --- Command channel --------------------------------------------------

    // Never fails: every failure gives unknown.
    QCoro::Task<DalvernStatus> detectStatus(Server server) const;
    // Throws the runner's error unchanged.
    QCoro::Task<PrivilegeLevel> detectPrivilege(Server server) const;
    // Runs the command as root the way the mode says, with 300 s. Throws a
    // classified DalvernError or the runner's error.
    QCoro::Task<QString> runPrivileged(QString command, SudoMode mode, Server server) const;

    static std::optional<DalvernError> classifySudoFailure(const QString& errorOutput, const QString& user);
    // The text between the first start marker and the next end marker,
    // trimmed; empty when either is missing.
    static QString extractSection(const QString& text, const QString& start, const QString& end);

    QString detectCommand() const;
    static const QString& privilegeProbeCommand();
    // The whole command that runPrivileged hands to the runner.
    static QString privilegedCommand(const QString& command, const SudoMode& mode);
    static DalvernStatus parseStatus(const QString& output);
    static PrivilegeLevel parsePrivilege(const QString& output);

    // --- Installation, upgrade and removal --------------------------------

    QCoro::Task<> prepareRemoteDirectory(Server server, SudoMode mode, Log log) const;
    QCoro::Task<> uploadBundledScripts(Server server, Log log) const;
    QCoro::Task<> uploadBundledFile(QString name, QString extension, QString remoteName, Server server) const;
    QCoro::Task<> runInstaller(qint64 interval, qint64 maxDays, qint64 maxSizeMB, SudoMode mode, Server server, Log log) const;
    QCoro::Task<Config> readConfig(Server server) const;
    QCoro::Task<> updateDaemon(Server server, SudoMode mode, Log log) const;
    QCoro::Task<> uninstallDaemon(Server server, bool keepData, SudoMode mode, Log log) const;

    QString folderCommand() const;
    // Raises the settings to the floors 10, 1 and 10.
    QString installerCommand(qint64 interval, qint64 maxDays, qint64 maxSizeMB) const;
    QString stampCommand() const;
    QString readConfigCommand() const;
    QString uninstallCommand(bool keepData) const;
    QString uploadCommand(const QByteArray& contents, const QString& remoteName) const;
    static Config parseConfig(const QString& output);

    // The daemon files in upload order: resource name, extension, remote name.
    struct DaemonFile {
        const char* name;
        const char* extension;
        const char* remoteName;
    };
    static const DaemonFile daemonFiles[6];
};
