#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <stdexcept>

// The child process could not be started; the text is the platform's.
class ProcessLaunchError : public std::runtime_error {
public:
    explicit ProcessLaunchError(const QString& text)
        : std::runtime_error(text.toStdString()) {}
};

struct ChildProcessOutcome {
    QByteArray standardOutput;
    QByteArray standardError;
    int exitCode = 0;     // the signal number when the process was killed
    bool crashed = false; // ended by a signal
};

// Runs one child process asynchronously on the calling (event-loop) thread, so
// that hundreds can be under way without a thread each. Without input the
// child reads /dev/null. The run ends when the child exits, not when its pipes
// close (a grandchild may keep them open). At the time-out the child is asked
// to terminate and killed if it is still there after a short grace period.
// Throws ProcessLaunchError when the program cannot be started.
QCoro::Task<ChildProcessOutcome> runChildProcess(QString program, QStringList arguments,
    std::optional<QProcessEnvironment> environment, std::optional<QByteArray> input,
    std::chrono::milliseconds timeout);
