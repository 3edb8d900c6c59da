#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

// The child process could not be started: the text is the platform's, or says
// that the runner has been shut down.
class ProcessLaunchError : public std::runtime_error {
public:
    explicit ProcessLaunchError(const QString& text)
        : std::runtime_error(text.toStdString()) {}
};

struct ChildProcessRequest {
    QString program;
    QStringList arguments;
    std::optional<QProcessEnvironment> environment; // absent: the application's own
    std::optional<QByteArray> input;                // absent: the child reads /dev/null
    std::chrono::milliseconds timeout { 30000 };
    // The most bytes kept of each output stream. A stream that passes it ends
    // the run and nothing of either stream is kept.
    qsizetype outputLimit = 0;
};

struct ChildProcessOutcome {
    QByteArray standardOutput;
    QByteArray standardError;
    int exitCode = 0;     // the signal number when the process was killed
    bool crashed = false; // ended by a signal
    // The stream that passed the output limit; the run was then ended.
    std::optional<QProcess::ProcessChannel> overflowedChannel;
    // The most output bytes this run held at once, the chunk being read included.
    qsizetype peakRetainedBytes = 0;
};

// Runs child processes asynchronously on the calling (event-loop) thread, so
// that hundreds can be under way without a thread each, and keeps track of
// the live ones so that quitting can end them all.
//
// Output is read in chunks as it arrives, never left to pile up inside
// QProcess, and is bounded per stream by the request's limit. A run ends when
// its child exits, not when its pipes close (a grandchild may keep them open).
// At the time-out, or when a stream passes its limit, the child is asked to
// terminate and killed if it is still there after a short grace period.
//
// Every child leads a session and process group of its own, so the helpers it
// starts (askpass programs, proxy commands) can be signalled with it; ending a
// single run signals the child only, since a proxy command it started may be
// serving a shared master connection by then.
//
// One thread: run, shutDown and the destructor are called on the thread that
// runs the processes.
class ChildProcessRunner {
public:
    ChildProcessRunner() = default;
    // Runs still under way are killed with their process groups and forgotten.
    ~ChildProcessRunner();

    ChildProcessRunner(const ChildProcessRunner&) = delete;
    ChildProcessRunner& operator=(const ChildProcessRunner&) = delete;

    // Throws ProcessLaunchError when the program cannot be started or the
    // runner has been shut down.
    QCoro::Task<ChildProcessOutcome> run(ChildProcessRequest request);

    // Refuses new runs, asks the process group of every live run to
    // terminate, kills those still there after the grace period, and waits,
    // running the event loop, until every child has ended or `limit` has
    // passed. Each ended run completes as usual (its caller sees a killed
    // process). True when no child is left. Safe to call more than once.
    bool shutDown(std::chrono::milliseconds limit = defaultShutdownLimit);

    bool isShutDown() const { return m_shutDown; }
    // What run throws after shutDown.
    static ProcessLaunchError shutDownError();
    qsizetype liveRunCount() const { return qsizetype(m_runs.size()); }
    // The most output bytes that all runs held at once since the runner was made.
    qsizetype peakRetainedBytes() const { return m_peakRetainedBytes; }

    static constexpr std::chrono::milliseconds killGracePeriod { 2000 };
    static constexpr std::chrono::milliseconds defaultShutdownLimit { 5000 };

private:
    class Run;

    void add(Run* run);
    void remove(Run* run);
    void retain(qsizetype keptBefore, qsizetype keptAfter, qsizetype inFlight);

    std::vector<Run*> m_runs;
    bool m_shutDown = false;
    qsizetype m_retainedBytes = 0;
    qsizetype m_peakRetainedBytes = 0;
    std::function<void()> m_onLastRunEnded;
};
