#pragma once

#include "model/Server.h"
#include "model/ServerStats.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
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

    // What one collection run measured. The empty value is both the result of
    // a failed run and the parser's starting point.
    struct BatchedResult {
        CPUStats cpu;
        MemoryStats memory;
        QList<DiskStats> disk;
        DockerStats docker = DockerStats::empty();
        QString uptime = QStringLiteral("Unknown");
        QList<double> loadAverage;
        // Why the run failed, as its error describes it (ssh's own words
        // included); empty when the server answered.
        QString failure;
    };

    // Runs its commands through the shared SSH service.
    StatsCollector();
    explicit StatsCollector(CommandRunner runner);

    // Never fails: a failed run gives the empty result with its failure.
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

    // The shell script sent on every poll; the same text for every server.
    static const QString& collectionScript();

    static BatchedResult parseBatchedOutput(const QString& output);
    static std::optional<DiskStats> parseDiskLine(const QString& line);
    static DockerStats parseDockerSection(const QStringList& lines);
    // A memory figure as Docker prints it ("12.5MiB", "1.5GiB"), in MB.
    static double parseDockerMemory(const QString& text);

    // The result of one custom command's successful output.
    static CustomCommandResult customResult(const CustomCommand& command, const QString& output);
    static CustomCommandResult customErrorResult(const CustomCommand& command, const QString& errorDescription);

private:
    CommandRunner m_runner;
};
