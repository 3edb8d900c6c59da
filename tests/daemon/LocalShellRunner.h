#pragma once

// A command runner that runs the command with /bin/sh on this machine, as
// the test program's user, and fails like the SSH runner does: a non-zero
// exit is SSHError::commandFailed with the error output.

#include "daemon/DalvernService.h"
#include "ssh/ChildProcessRunner.h"
#include "ssh/SSHError.h"

inline QCoro::Task<QString> runLocally(QString command, std::optional<double> timeout, std::optional<QByteArray> stdinData,
    qsizetype outputLimit = qsizetype(64) << 20)
{
    const auto limit = std::chrono::milliseconds(qint64(timeout.value_or(30) * 1000));
    // Built before the co_await: GCC cannot keep a braced list in a coroutine frame.
    QStringList arguments;
    arguments << QStringLiteral("-c") << command;
    static ChildProcessRunner processes;
    ChildProcessRequest request { QStringLiteral("/bin/sh"), arguments, std::nullopt, std::move(stdinData), limit,
        outputLimit };
    const ChildProcessOutcome outcome = co_await processes.run(std::move(request));
    if (outcome.overflowedChannel)
        throw SSHError::outputTooLarge(*outcome.overflowedChannel == QProcess::StandardOutput
                ? SSHError::Stream::standardOutput
                : SSHError::Stream::standardError,
            outputLimit);
    if (outcome.crashed || outcome.exitCode != 0)
        throw SSHError::commandFailed(outcome.crashed ? 255 : outcome.exitCode, QString::fromUtf8(outcome.standardError));
    co_return QString::fromUtf8(outcome.standardOutput).trimmed();
}

inline DalvernService::CommandRunner localShellRunner()
{
    return [](QString command, Server, std::optional<double> timeout, std::optional<QByteArray> stdinData,
               qsizetype outputLimit) { return runLocally(std::move(command), timeout, std::move(stdinData), outputLimit); };
}
