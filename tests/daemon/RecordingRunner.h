#pragma once

// A command runner for the daemon service that records every call and
// answers from a function of the command (which may throw, as a failed run
// does). Everything runs on the test's thread.

#include "daemon/DalvernService.h"

#include <QList>
#include <QString>

#include <functional>

struct RunnerCall {
    QString command;
    Server server;
    std::optional<double> timeout;
    std::optional<QByteArray> stdinData;
    qsizetype outputLimit = 0;
};

class RecordingRunner {
public:
    std::function<QString(const QString& command)> answer = [](const QString&) { return QString(); };
    QList<RunnerCall> calls;

    DalvernService::CommandRunner runner()
    {
        return [this](QString command, Server server, std::optional<double> timeout, std::optional<QByteArray> stdinData,
                   qsizetype outputLimit) {
            return run(this, std::move(command), std::move(server), timeout, std::move(stdinData), outputLimit);
        };
    }

private:
    static QCoro::Task<QString> run(RecordingRunner* self, QString command, Server server, std::optional<double> timeout,
        std::optional<QByteArray> stdinData, qsizetype outputLimit)
    {
        self->calls.append({ command, server, timeout, stdinData, outputLimit });
        co_return self->answer(command);
    }
};
