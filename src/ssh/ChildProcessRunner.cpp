#include "ssh/ChildProcessRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <coroutine>
#include <limits>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Resumes the waiting coroutine once, when the process has ended or failed to start.
struct ProcessEnd {
    bool ended = false;
    std::coroutine_handle<> waiter;

    void finish()
    {
        if (ended)
            return;
        ended = true;
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

// Holds a pointer: the awaiter may be copied on its way into co_await.
struct ProcessEndAwaiter {
    ProcessEnd* end;

    bool await_ready() const noexcept { return end->ended; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { end->waiter = handle; }
    void await_resume() const noexcept {}
};

// Past this much output a stream's buffer reserves its whole limit, at most
// the second figure.
constexpr qsizetype largeOutputBytes = qsizetype(256) << 10;
constexpr qsizetype maxOutputReservation = qsizetype(64) << 20;

int channelIndex(QProcess::ProcessChannel channel)
{
    return channel == QProcess::StandardOutput ? 0 : 1;
}

// One /dev/null for every child's standard input, opened once: a file per
// start costs an open and a close, and a pipe more. Kept from the children
// by close-on-exec; -1 when it could not be opened.
int sharedNullInput()
{
    static const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return descriptor;
}

} // namespace

// The state of one run. It lives in the frame of ChildProcessRunner::run; the
// process object outlives it (deleted later), so every handler that refers to
// the run is disconnected or destroyed with it.
class ChildProcessRunner::Run {
public:
    Run(ChildProcessRunner& runner, const ChildProcessRequest& request);
    ~Run();

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    ProcessEnd& end() { return m_end; }
    QProcess& process() { return *m_process; }

    // Asks the child (or its whole process group) to terminate and kills it
    // after the grace period.
    void endProcess(bool wholeGroup);
    void killProcessGroup() { signal(SIGKILL, true); }
    void detach() { m_runner = nullptr; }

    // Throws ProcessLaunchError when the program did not start.
    ChildProcessOutcome takeOutcome();

private:
    void read(QProcess::ProcessChannel channel);
    void finished();
    void signal(int number, bool wholeGroup) const;
    qsizetype keptBytes() const { return m_output[0].size() + m_output[1].size(); }
    void retain(qsizetype keptBefore, qsizetype inFlight);

    ChildProcessRunner* m_runner;
    std::unique_ptr<QProcess, DeleteLater> m_process;
    qsizetype m_outputLimit;
    QByteArray m_output[2];
    std::optional<QProcess::ProcessChannel> m_overflowed;
    qsizetype m_peakRetainedBytes = 0;
    pid_t m_pid = 0;
    bool m_wholeGroup = false;
    bool m_failedToStart = false;
    bool m_tracked = true;
    QTimer m_deadline;
    // Made when the child is first asked to end: most runs never need it.
    std::unique_ptr<QTimer> m_grace;
    ProcessEnd m_end;
};

ChildProcessRunner::Run::Run(ChildProcessRunner& runner, const ChildProcessRequest& request)
    : m_runner(&runner)
    , m_process(new QProcess)
    , m_outputLimit(request.outputLimit)
{
    QProcess* child = m_process.get();
    child->setProgram(request.program);
    child->setArguments(request.arguments);
    if (request.environment)
        child->setProcessEnvironment(*request.environment);
    // A session of its own: its helpers share its process group, and none of
    // them can read from or be stopped by the user's terminal.
    const int nullInput = request.input ? -1 : sharedNullInput();
    if (nullInput >= 0) {
        // Not the application's own input: the shared /dev/null takes its place.
        child->setInputChannelMode(QProcess::ForwardedInputChannel);
        child->setChildProcessModifier([nullInput] {
            ::dup2(nullInput, STDIN_FILENO);
            ::setsid();
        });
    } else {
        if (!request.input)
            child->setStandardInputFile(QProcess::nullDevice());
        child->setChildProcessModifier([] { ::setsid(); });
    }

    QObject::connect(child, &QProcess::readyReadStandardOutput, child, [this] { read(QProcess::StandardOutput); });
    QObject::connect(child, &QProcess::readyReadStandardError, child, [this] { read(QProcess::StandardError); });
    QObject::connect(child, &QProcess::finished, child, [this] { finished(); });
    QObject::connect(child, &QProcess::errorOccurred, child, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_failedToStart = true;
            finished();
        }
    });

    m_deadline.setSingleShot(true);
    QObject::connect(&m_deadline, &QTimer::timeout, child, [this] { endProcess(false); });

    runner.add(this);
    // QTimer counts in int milliseconds (24.8 days).
    m_deadline.start(std::min(request.timeout, std::chrono::milliseconds(std::numeric_limits<int>::max())));
    child->start();
    m_pid = pid_t(child->processId());
    if (request.input && !m_end.ended) {
        child->write(*request.input);
        child->closeWriteChannel();
    }
}

ChildProcessRunner::Run::~Run()
{
    QObject::disconnect(m_process.get(), nullptr, nullptr, nullptr);
    // Only when the waiting task was destroyed mid-run: nobody will see the outcome.
    if (m_process->state() != QProcess::NotRunning)
        signal(SIGKILL, true);
    if (m_runner && m_tracked)
        m_runner->remove(this);
    if (m_runner)
        m_runner->retain(keptBytes(), 0, 0);
}

void ChildProcessRunner::Run::signal(int number, bool wholeGroup) const
{
    if (m_pid <= 0)
        return;
    // The child joins its own group only once it runs: before that the
    // group does not exist yet, and the child alone is all there is.
    if (wholeGroup && ::kill(-m_pid, number) == 0)
        return;
    ::kill(m_pid, number);
}

void ChildProcessRunner::Run::endProcess(bool wholeGroup)
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_wholeGroup = m_wholeGroup || wholeGroup;
    signal(SIGTERM, wholeGroup);
    if (!m_grace) {
        m_grace = std::make_unique<QTimer>();
        m_grace->setSingleShot(true);
        QObject::connect(m_grace.get(), &QTimer::timeout, m_process.get(), [this] {
            if (m_process->state() != QProcess::NotRunning)
                signal(SIGKILL, m_wholeGroup);
        });
    }
    if (!m_grace->isActive())
        m_grace->start(killGracePeriod);
}

void ChildProcessRunner::Run::retain(qsizetype keptBefore, qsizetype inFlight)
{
    m_peakRetainedBytes = std::max({ m_peakRetainedBytes, keptBefore + inFlight, keptBytes() });
    if (m_runner)
        m_runner->retain(keptBefore, keptBytes(), inFlight);
}

void ChildProcessRunner::Run::read(QProcess::ProcessChannel channel)
{
    // QProcess reads at most what the pipe holds per notification, so a chunk
    // is bounded by the pipe's size.
    const QByteArray chunk = channel == QProcess::StandardOutput ? m_process->readAllStandardOutput()
                                                                 : m_process->readAllStandardError();
    if (chunk.isEmpty())
        return;
    const qsizetype keptBefore = keptBytes();
    if (m_overflowed) {
        // Drained and dropped until the child is gone.
        retain(keptBefore, chunk.size());
        return;
    }
    QByteArray& buffer = m_output[channelIndex(channel)];
    if (buffer.size() + chunk.size() > m_outputLimit) {
        m_overflowed = channel;
        m_output[0] = QByteArray();
        m_output[1] = QByteArray();
        retain(keptBefore, chunk.size());
        endProcess(false);
        return;
    }
    // A large answer grows into one reservation up to its limit: untouched
    // pages cost nothing, and the GUI thread never copies the whole answer
    // into a larger block (each page of a fresh copy is a fault).
    if (buffer.size() + chunk.size() > buffer.capacity() && buffer.size() + chunk.size() > largeOutputBytes)
        buffer.reserve(std::min(m_outputLimit, maxOutputReservation));
    buffer.append(chunk);
    retain(keptBefore, chunk.size());
}

void ChildProcessRunner::Run::finished()
{
    if (m_end.ended)
        return;
    read(QProcess::StandardOutput);
    read(QProcess::StandardError);
    m_deadline.stop();
    if (m_grace)
        m_grace->stop();
    // Helpers that outlived a shutdown's request to terminate.
    if (m_wholeGroup && m_pid > 0)
        ::kill(-m_pid, SIGKILL);
    if (m_runner && m_tracked) {
        m_tracked = false;
        m_runner->remove(this);
    }
    m_end.finish();
}

ChildProcessOutcome ChildProcessRunner::Run::takeOutcome()
{
    if (m_failedToStart)
        throw ProcessLaunchError(m_process->errorString());
    ChildProcessOutcome outcome;
    outcome.standardOutput = std::move(m_output[0]);
    outcome.standardError = std::move(m_output[1]);
    outcome.exitCode = m_process->exitCode();
    outcome.crashed = m_process->exitStatus() == QProcess::CrashExit;
    outcome.overflowedChannel = m_overflowed;
    outcome.peakRetainedBytes = m_peakRetainedBytes;
    if (m_runner)
        m_runner->retain(outcome.standardOutput.size() + outcome.standardError.size(), 0, 0);
    return outcome;
}

ChildProcessRunner::~ChildProcessRunner()
{
    // Nobody could end them later.
    for (Run* run : std::exchange(m_runs, {})) {
        run->killProcessGroup();
        run->detach();
    }
}

void ChildProcessRunner::add(Run* run)
{
    m_runs.push_back(run);
}

void ChildProcessRunner::remove(Run* run)
{
    m_runs.erase(std::remove(m_runs.begin(), m_runs.end(), run), m_runs.end());
    if (m_runs.empty() && m_onLastRunEnded)
        m_onLastRunEnded();
}

void ChildProcessRunner::retain(qsizetype keptBefore, qsizetype keptAfter, qsizetype inFlight)
{
    m_peakRetainedBytes = std::max(m_peakRetainedBytes, m_retainedBytes + inFlight);
    m_retainedBytes += keptAfter - keptBefore;
    m_peakRetainedBytes = std::max(m_peakRetainedBytes, m_retainedBytes);
}

ProcessLaunchError ChildProcessRunner::shutDownError()
{
    return ProcessLaunchError(QStringLiteral("Not started: the application is quitting."));
}

QCoro::Task<ChildProcessOutcome> ChildProcessRunner::run(ChildProcessRequest request)
{
    if (m_shutDown)
        throw shutDownError();
    Run run(*this, request);
    co_await ProcessEndAwaiter { &run.end() };
    co_return run.takeOutcome();
}

bool ChildProcessRunner::shutDown(std::chrono::milliseconds limit)
{
    m_shutDown = true;
    const auto isLive = [this](Run* run) { return std::find(m_runs.begin(), m_runs.end(), run) != m_runs.end(); };
    // Ending a run may resume its caller, which may end other runs.
    for (Run* run : std::vector<Run*>(m_runs)) {
        if (isLive(run))
            run->endProcess(true);
    }

    // The runs end through the event loop as usual, so that their callers
    // resume and release what they hold (password pipes).
    if (!m_runs.empty() && QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        m_onLastRunEnded = [&loop] { loop.quit(); };
        deadline.start(limit);
        loop.exec();
        m_onLastRunEnded = nullptr;
    }

    // Past the limit (or quit once more): killed now, waited for briefly.
    const QDeadlineTimer lastWait(killGracePeriod);
    for (Run* run : std::vector<Run*>(m_runs)) {
        if (!isLive(run))
            continue;
        run->killProcessGroup();
        run->process().waitForFinished(int(std::max<qint64>(lastWait.remainingTime(), 1)));
    }
    return m_runs.empty();
}
