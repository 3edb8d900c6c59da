#pragma once

// The collector daemon service: every exchange with the daemon on a server is
// one shell command through a command runner (the shared SSH runner's
// execute), and every answer is that command's output. This covers the
// command channel (status and privilege detection, privileged runs with sudo
// failures told apart), the install, upgrade and removal steps, the reads of
// the daemon's samples, deployments and retained history, and the delivery
// of retention policies.
//
// The service holds only constant fields. The daemon's folder, its database
// and the folder of the daemon files shipped with the program are fixed for
// the process (Options' defaults); tests give their own, and their own runner.
// Both remote paths are inserted unquoted into commands, so they never hold
// shell syntax.

#include "daemon/DalvernError.h"
#include "daemon/DalvernTypes.h"
#include "daemon/RetentionPolicyDelivery.h"
#include "daemon/SudoMode.h"
#include "model/DeploymentEvent.h"
#include "model/RetentionPolicy.h"
#include "model/Server.h"
#include "model/ServerStats.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SSHService;

class DalvernService {
public:
    // Runs one command on a server: (command, server, time-out in seconds or
    // the runner's default, standard input or none, the most bytes of each
    // output stream). Returns the trimmed output; throws
    // SSHError::commandFailed for a non-zero exit and
    // SSHError::outputTooLarge for a stream past the limit.
    using CommandRunner = std::function<QCoro::Task<QString>(QString command, Server server,
        std::optional<double> timeout, std::optional<QByteArray> stdinData, qsizetype outputLimit)>;
    // One progress line; an empty function logs nothing.
    using Log = std::function<void(const QString& line)>;

    struct Options {
        CommandRunner runner; // empty: the SSH runner's execute
        QString remoteDir = QStringLiteral("/opt/dalvern");
        QString dbPath = QStringLiteral("/opt/dalvern/stats.db");
        QString resourceFolder; // empty: the program's "daemon" resources
        // The queue of policy deliveries; empty: one of the service's own.
        std::shared_ptr<RetentionPolicyDelivery> delivery;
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
    const std::shared_ptr<RetentionPolicyDelivery> delivery;
    // The version this application installs.
    static inline const QString currentVersion = QStringLiteral("8");
    static constexpr double privilegedTimeout = 300;
    // Reads of the daemon's database: long, as a page may be large.
    static constexpr double readTimeout = 300;
    // A history page: at most this many seconds of samples...
    static constexpr int historyPageRows = 2000;
    // ...within this much output: 16 KiB per second, room for a hundred
    // containers and a dozen disks with long names.
    static constexpr qsizetype historyOutputLimit = qsizetype(32) << 20;
    // Later pages are sized from the answers to about this much output, up
    // to this many seconds.
    static constexpr qsizetype historyPageTargetBytes = qsizetype(4) << 20;
    static constexpr int maxHistoryPageRows = 10000;
    // A deployment page: at most this many rows.
    static constexpr int deploymentPageRows = 1000;
    // Rows dated more than this many seconds ahead of the local clock are refused.
    static constexpr qint64 maxClockLead = 86400;
    // A retained page: at most this many records (the store's import limit).
    static constexpr int retainedPageLimit = 500;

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
    // Shell text that stands for the name of the account that owns a path,
    // whole (busybox's ls cuts names to 8 characters); the account's number
    // when it has no name.
    static QString ownerNameCommand(const QString& path);
    static const QString& privilegeProbeCommand();
    // The whole command that runPrivileged hands to the runner.
    static QString privilegedCommand(const QString& command, const SudoMode& mode);
    static DalvernStatus parseStatus(const QString& output);
    static PrivilegeLevel parsePrivilege(const QString& output);

    // --- Installation, upgrade and removal --------------------------------

    QCoro::Task<> prepareRemoteDirectory(Server server, SudoMode mode, Log log) const;
    QCoro::Task<> uploadBundledScripts(Server server, Log log) const;
    QCoro::Task<> uploadBundledFile(QString name, QString extension, QString remoteName, Server server) const;
    // Both return the installer's warnings (see installerWarnings).
    QCoro::Task<QStringList> runInstaller(qint64 interval, qint64 maxDays, qint64 maxSizeMB, SudoMode mode,
        Server server, Log log) const;
    QCoro::Task<Config> readConfig(Server server) const;
    QCoro::Task<QStringList> updateDaemon(Server server, SudoMode mode, Log log) const;
    // The installer's "warning: ..." lines as sentences ("This server has
    // neither systemd nor cron, ..."), in order.
    static QStringList installerWarnings(const QString& output);
    QCoro::Task<> uninstallDaemon(Server server, bool keepData, SudoMode mode, Log log) const;

    QString folderCommand() const;
    // The SSH user's folder for uploads, inside the daemon's folder.
    QString stagingDir() const;
    // The installer run from root's checked copies. Raises the settings to
    // the floors 10, 1 and 10.
    QString installerCommand(qint64 interval, qint64 maxDays, qint64 maxSizeMB) const;
    // The installer's arguments, as the log shows them.
    QString installerArguments(qint64 interval, qint64 maxDays, qint64 maxSizeMB) const;
    QString stampCommand() const;
    QString readConfigCommand() const;
    QString uninstallCommand(bool keepData) const;
    QString uninstallArguments(bool keepData) const;
    // Writes one file into the staging folder.
    QString uploadCommand(const QByteArray& contents, const QString& remoteName) const;
    // As root: copies the staged files into a folder of root's own, checks
    // each copy's SHA-256 against the bundled file's, and runs the script's
    // copy with the arguments. Throws when a bundled file cannot be read.
    QString trustedRunCommand(const QStringList& files, const QString& script, const QString& arguments) const;
    // A daemon file shipped with the program, by its remote name.
    QByteArray bundledContents(const QString& remoteName) const;
    static Config parseConfig(const QString& output);

    // --- Samples and deployments -------------------------------------------

    // One page of raw history: the system rows at or after `since` (all when
    // absent), at most `limit`, with the disk and container rows of exactly
    // those seconds, read in one transaction and parsed on a worker thread.
    // Rows dated more than maxClockLead after `now` (the local clock), and
    // rows dated before `since` (which no honest collector sends for this
    // query), are refused and counted. Throws the runner's error, also when sqlite3 fails (a busy
    // database after 5 s, a missing table), and DalvernError::queryFailed for
    // an answer of more rows than asked. Prints "Dalvern fetch: ..." with the
    // page's counts.
    QCoro::Task<HistoryPage> fetchHistoryPage(Server server, std::optional<QDateTime> since, int limit,
        QDateTime now) const;
    // At most `limit` deployment rows at or after `since`, ascending; the same rules.
    QCoro::Task<DeploymentPage> fetchDeploymentPage(Server server, std::optional<QDateTime> since, int limit,
        QDateTime now) const;

    // The rows to ask for after this page (asked for `asked`).
    static int nextHistoryPageRows(const HistoryPage& page, int asked);
    QString historyPageCommand(const std::optional<QDateTime>& since, int limit) const;
    QString deploymentsCommand(const std::optional<QDateTime>& since, int limit) const;
    static HistoryPage parseHistoryPage(const QString& output, const Server& server, int limit, const QDateTime& now,
        const std::optional<QDateTime>& since = std::nullopt);
    static DeploymentPage parseDeployments(const QString& output, const Server& server, int limit,
        const QDateTime& now);
    // One sample from one system row, its figures by the live parser's rules
    // (model/PlausibleFigures.h); nothing for a row that cannot be used.
    static std::optional<ServerStats> makeStats(QStringView line,
        const QHash<qint64, DockerStats>& docker, const QHash<qint64, QList<DiskStats>>& disks,
        const Server& server, qint64 coreCount);
    // `cut` (when given) tells whether names or tags passed
    // sample_limits::maxEventNames and were cut to it.
    static std::optional<DeploymentEvent> makeDeploymentEvent(const QString& line, const Server& server,
        bool* cut = nullptr);

    // --- Retained history -------------------------------------------------

    // One page of the daemon's retained-history change log after the given
    // position (no generation: from its start), at most 500 records. Throws
    // DalvernError::queryFailed ("Invalid history generation", "Invalid
    // retained history page", "Invalid retained history record") or the
    // runner's error; a rejected page changes nothing.
    QCoro::Task<RetainedHistoryPage> fetchRetainedHistoryPage(Server server, std::optional<QString> generation,
        qint64 changeId, qint64 seriesId, int limit) const;
    // Throws "Invalid history generation" for a generation that is present,
    // not empty and not 32 hexadecimal digits.
    QString retainedPageCommand(const std::optional<QString>& generation, qint64 changeId, qint64 seriesId,
        int limit) const;
    // Records whose content is unusable are skipped and counted, their keys
    // still moving the cursor; a bad header, too many lines, an unreadable
    // or non-increasing key or a series id below 1 reject the page.
    static RetainedHistoryPage parseRetainedPage(const QString& output, const std::optional<QString>& generation,
        qint64 changeId, qint64 seriesId, int limit);
    // The valid record lines of a text, in order.
    static QList<RetainedMetric> parseRetainedMetrics(const QString& text);
    static std::optional<RetainedMetric> parseRetainedMetric(const QString& line);

    // --- Retention policy ---------------------------------------------------

    // Validates ("Invalid history retention policy"), then delivers through
    // the queue; returns when this delivery was sent or dropped as
    // superseded, throws when sending failed.
    QCoro::Task<> pushRetentionPolicy(RetentionPolicy policy, qint64 revision, Server server) const;
    // The command itself, as the SSH user, with the default time-out.
    QCoro::Task<> sendRetentionPolicy(RetentionPolicy policy, qint64 revision, Server server) const;
    QString retentionPolicyCommand(const RetentionPolicy& policy, qint64 revision) const;
    RetentionPolicyDelivery& policyDelivery() const { return *delivery; }

    // The daemon files in upload order: resource name, extension, remote name.
    struct DaemonFile {
        const char* name;
        const char* extension;
        const char* remoteName;
    };
    static const DaemonFile daemonFiles[6];
};
