#include "ui/dashboard/DaemonUpgradeRunner.h"

#include "app/AppViewModel.h"
#include "ui/dashboard/BannerTexts.h"

#include <QPointer>

#include <memory>
#include <mutex>

namespace {

const QString runnerName = QStringLiteral("dashboardDaemonUpgradeRunner");

// Lines collected from any thread while a run lasts.
struct LogLines {
    std::mutex lock;
    QStringList lines;

    void append(const QString& line)
    {
        const std::lock_guard<std::mutex> guard(lock);
        lines.append(line);
    }
    QStringList take()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return std::exchange(lines, {});
    }
};

} // namespace

DaemonUpgradeRun modelDaemonUpgradeRun()
{
    return [](AppViewModel& model, DaemonUpgradeLog log) { return model.upgradeAllDaemons(std::move(log)); };
}

DaemonUpgradeRunner& DaemonUpgradeRunner::of(AppViewModel& model)
{
    if (auto* existing = model.findChild<DaemonUpgradeRunner*>(runnerName, Qt::FindDirectChildrenOnly))
        return *existing;
    return *new DaemonUpgradeRunner(model);
}

DaemonUpgradeRunner::DaemonUpgradeRunner(AppViewModel& model)
    : QObject(&model)
    , m_model(model)
    , m_run(modelDaemonUpgradeRun())
{
    setObjectName(runnerName);
}

void DaemonUpgradeRunner::startLater()
{
    QMetaObject::invokeMethod(this, &DaemonUpgradeRunner::start, Qt::QueuedConnection);
}

void DaemonUpgradeRunner::start()
{
    if (m_running)
        return;
    execute(m_run); // detached: the frame frees itself when done
}

QCoro::Task<> DaemonUpgradeRunner::execute(DaemonUpgradeRun run)
{
    QPointer<DaemonUpgradeRunner> self(this);
    m_running = true;
    ++m_runs;
    m_failed = 0;
    m_failureLines.clear();
    Q_EMIT changed();

    auto log = std::make_shared<LogLines>();
    DaemonUpgradeCounts outcome;
    QString thrown;
    try {
        // The callback is made and the run started in statements of their
        // own: with the callback a temporary inside the co_await expression,
        // GCC 12 released the shared log lines once too often (a
        // use-after-free under AddressSanitizer).
        const DaemonUpgradeLog logLine = [log](const QString& line) { log->append(line); };
        QCoro::Task<DaemonUpgradeCounts> running = run(m_model, logLine);
        outcome = co_await std::move(running);
    } catch (const std::exception& error) {
        // The run promises not to throw; should it, the run failed as a whole.
        thrown = QStringLiteral("FAILED — ") + QString::fromUtf8(error.what());
        outcome.failed = std::max(outcome.failed, 1);
    }
    if (!self)
        co_return;
    m_running = false;
    m_failed = outcome.failed;
    for (const QString& line : log->take())
        if (isDaemonUpgradeFailureLine(line))
            m_failureLines.append(line.trimmed());
    if (!thrown.isEmpty())
        m_failureLines.append(thrown);
    Q_EMIT changed();
}
