/*
 * Runs the upgrade of the fleet for one window and keeps its result and log. Log lines from any
 * thread collect in a shared inbox, and a queued drain passes them to the session on the GUI
 * thread. The coroutine and the log callback can both outlast the session, so each reaches it
 * through a pointer that turns null.
 */
#include "ui/settings/DaemonUpgradeSession.h"

#include "app/AppViewModel.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>

// Lines waiting for the GUI thread. The log callback holds the inbox, never
// the session, so a line reported after the window closed finds nothing to
// append to and is dropped.
struct DaemonUpgradeSession::Inbox {
    QMutex mutex;
    QStringList pending;
    // True while a drain is queued, so a burst of lines costs one event.
    bool scheduled = false;
    QPointer<DaemonUpgradeSession> session; // read and written on the GUI thread only

    static void drain(const std::shared_ptr<Inbox>& inbox)
    {
        QStringList lines;
        {
            QMutexLocker lock(&inbox->mutex);
            lines.swap(inbox->pending);
            // Reset under the same lock as the swap: a line posted afterwards queues a new drain
            // instead of being stranded.
            inbox->scheduled = false;
        }
        // Outside the lock, because append emits a signal and a slot that posts a line would
        // deadlock on the mutex.
        if (inbox->session && !lines.isEmpty())
            inbox->session->append(lines);
    }

    // Any thread.
    static void post(const std::shared_ptr<Inbox>& inbox, const QString& line)
    {
        bool schedule = false;
        {
            QMutexLocker lock(&inbox->mutex);
            inbox->pending.append(line);
            schedule = !std::exchange(inbox->scheduled, true);
        }
        if (schedule)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [inbox] { drain(inbox); }, Qt::QueuedConnection);
    }
};

DaemonUpgradeSession::DaemonUpgradeSession(AppViewModel& model, DaemonFleetUpgrade upgrade, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_upgrade(upgrade ? std::move(upgrade) : DaemonFleetUpgrade(&upgradeAllDaemons))
    , m_inbox(std::make_shared<Inbox>())
{
    m_inbox->session = this;
    connect(&m_model, &AppViewModel::daemonBulkUpgradeChanged, this, &DaemonUpgradeSession::changed);
}

DaemonUpgradeSession::~DaemonUpgradeSession()
{
    m_inbox->session = nullptr;
}

bool DaemonUpgradeSession::isRunning() const
{
    // The own flag covers the time before the model reports progress and after it stops; the
    // model's covers runs started elsewhere.
    return m_awaiting || m_model.daemonBulkUpgrade().has_value();
}

bool DaemonUpgradeSession::start()
{
    if (isRunning())
        return false;
    m_result.reset();
    m_log.clear();
    // Set before the signal, so listeners already see a run, and before the coroutine, which
    // starts at once and may finish within the call.
    m_awaiting = true;
    ++m_runs;
    Q_EMIT changed();
    run(this, m_inbox);
    return true;
}

QCoro::Task<> DaemonUpgradeSession::run(DaemonUpgradeSession* session, std::shared_ptr<Inbox> inbox)
{
    // The model outlives every window; the session may not.
    QPointer<DaemonUpgradeSession> alive(session);
    AppViewModel* model = &session->m_model;
    // Copied, because the callable must stay alive across the wait even if the session goes.
    const DaemonFleetUpgrade upgrade = session->m_upgrade;
    const DalvernService::Log log = [inbox](const QString& line) { Inbox::post(inbox, line); };
    const DaemonUpgradeCounts counts = co_await upgrade(*model, log);
    if (alive)
        alive->finish(counts);
}

void DaemonUpgradeSession::finish(const DaemonUpgradeCounts& counts)
{
    // Cleared before the signal, so listeners do not find a result beside a run of this session.
    m_awaiting = false;
    m_result = counts;
    Q_EMIT changed();
}

void DaemonUpgradeSession::append(const QStringList& lines)
{
    for (const QString& line : lines)
        m_log += line + QLatin1Char('\n');
    Q_EMIT changed();
}
