#pragma once

#include "model/SampleLimits.h"
#include "model/Server.h"
#include "model/ServerStats.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// Turns one run of the collection script on a server into the measured part
// of a stats sample, and runs the server's custom commands.
//
// The collector keeps no state between calls: polls of different servers may
// overlap freely while their commands wait for SSH.
class StatsCollector {
public:
    // Runs one command on a server and returns its trimmed output; throws
    // (SSHError or another std::exception) when the run fails.
    using CommandRunner = std::function<QCoro::Task<QString>(QString command, Server server)>;

    // The most entries of each list that one sample keeps, and the most bytes
    // of them (the daemon's samples keep as many). Stats lines count only for
    // kept containers.
    static constexpr qsizetype maxDisks = sample_limits::maxDisks;
    static constexpr qsizetype maxContainers = sample_limits::maxContainers;
    static constexpr qsizetype maxVolumes = sample_limits::maxVolumes;
    static constexpr qsizetype maxSampleBytes = sample_limits::maxSampleBytes;

    // What the limits dropped: per list, how many entries the server listed.
    using Excess = sample_limits::Excess;

    // What one collection run measured. The empty value is both the result of
    // a failed run and the parser's starting point.
    struct BatchedResult {
        CPUStats cpu;
        MemoryStats memory;
        QList<DiskStats> disk;
        DockerStats docker = DockerStats::empty();
        QString uptime = QStringLiteral("Unknown");
        QList<double> loadAverage;
        // What the limits above dropped from this output.
        Excess excess;
        // Why the run failed, as its error describes it (ssh's own words
        // included); empty when the server answered.
        QString failure;
        // ssh itself refused the server's host key (SSHError::hostKeyRejected),
        // and whether the user's files mark that key as revoked, or trust the
        // host through an authority whose certificate the key lacked.
        bool hostKeyRejected = false;
        bool hostKeyRevoked = false;
        bool hostKeyUncertified = false;
    };

    // Runs its commands through the shared SSH service.
    StatsCollector();
    explicit StatsCollector(CommandRunner runner);

    // Never fails: a failed run gives the empty result with its failure. A
    // long output is parsed on a worker thread. Prints one line when a
    // server's output starts to pass a list limit (or passes other ones), not
    // on every poll.
    QCoro::Task<BatchedResult> collect(Server server);

    // One result per custom command, in command order; the commands run one
    // after another, and a failing one becomes an "Error: " result. So does
    // one whose output, or error output, passes customOutputLimit.
    QCoro::Task<QList<CustomCommandResult>> runCustomCommands(Server server);

    // The most UTF-8 bytes of a custom command's output (or error output) that
    // its result may carry: results are kept with every sample and their texts
    // reach alerts and notifications. A short report or a small JSON document
    // fits; a log does not.
    static constexpr qsizetype customOutputLimit = 16 * 1024;

    // Outputs longer than this (in characters) are parsed on a worker thread.
    // A typical output (a few disks, twenty containers) is a few thousand.
    static constexpr qsizetype parseOnWorkerCharacters = 32 * 1024;

    // The shell script sent on every poll; the same text for every server.
    static const QString& collectionScript();

    static BatchedResult parseBatchedOutput(const QString& output);
    static std::optional<DiskStats> parseDiskLine(const QString& line);
    static DockerStats parseDockerSection(const QStringList& lines);
    // The same, also telling how many containers and volumes were listed
    // when they passed their limits.
    static DockerStats parseDockerSection(const QStringList& lines, Excess& excess);
    // A memory figure as Docker or a compatible tool prints it ("12.5MiB",
    // "1.5 GB"), in MB; 0 for any other text.
    static double parseDockerMemory(const QString& text);

    // The line printed when a server's output passes list limits.
    static QString excessLine(const Server& server, const BatchedResult& result);

    // The result of one custom command's successful output.
    static CustomCommandResult customResult(const CustomCommand& command, const QString& output);
    static CustomCommandResult customErrorResult(const CustomCommand& command, const QString& errorDescription);

private:
    // Per server, which lists passed their limits at its last poll (absent:
    // none), so that the line is printed once per change. Shared with the
    // runs under way, which may end after the collector.
    using ExcessKinds = QHash<QUuid, int>;

    CommandRunner m_runner;
    std::shared_ptr<ExcessKinds> m_reportedExcess = std::make_shared<ExcessKinds>();
};
