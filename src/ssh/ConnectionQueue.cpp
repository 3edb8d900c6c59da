#include "ssh/ConnectionQueue.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <utility>

ConnectionQueue::Pass::Pass(Pass&& other) noexcept
    : m_queue(std::exchange(other.m_queue, nullptr))
    , m_controlSocket(std::move(other.m_controlSocket))
{
}

ConnectionQueue::Pass& ConnectionQueue::Pass::operator=(Pass&& other) noexcept
{
    if (this != &other) {
        release();
        m_queue = std::exchange(other.m_queue, nullptr);
        m_controlSocket = std::move(other.m_controlSocket);
    }
    return *this;
}

ConnectionQueue::Pass::~Pass()
{
    release();
}

void ConnectionQueue::Pass::release()
{
    if (ConnectionQueue* queue = std::exchange(m_queue, nullptr))
        queue->giveBack(m_controlSocket);
}

ConnectionQueue::ConnectionQueue(int limit)
    : m_limit(std::max(1, limit))
{
}

ConnectionQueue::~ConnectionQueue() = default;

bool ConnectionQueue::hasMaster(const QString& controlSocket)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(controlSocket).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

QCoro::Task<ConnectionQueue::Pass> ConnectionQueue::enter(QString controlSocket)
{
    const bool shares = !controlSocket.isEmpty();
    bool holdsTurn = false;
    for (;;) {
        if (m_closed || (shares && hasMaster(controlSocket))) {
            if (holdsTurn)
                giveBack(QString());
            co_return Pass();
        }
        if (shares && m_sharers.contains(controlSocket)) {
            // Another run is opening this master: wait for it, then look again.
            if (holdsTurn) {
                giveBack(QString());
                holdsTurn = false;
            }
            const std::shared_ptr<WaitList> sharers = m_sharers.value(controlSocket);
            co_await sharers->wait();
            continue;
        }
        if (!holdsTurn && m_opening < m_limit && m_turns.isEmpty()) {
            ++m_opening;
            m_peakOpening = std::max(m_peakOpening, m_opening);
            holdsTurn = true;
        }
        if (holdsTurn) {
            if (shares)
                m_sharers.insert(controlSocket, std::make_shared<WaitList>());
            co_return Pass(this, controlSocket);
        }
        co_await m_turns.wait();
        // Woken by giveBack, which passed its turn on; or by close.
        holdsTurn = !m_closed;
    }
}

void ConnectionQueue::giveBack(const QString& controlSocket)
{
    if (!controlSocket.isEmpty()) {
        if (const std::shared_ptr<WaitList> sharers = m_sharers.take(controlSocket))
            sharers->wakeAll();
    }
    // The turn goes straight to the earliest waiter, so none can overtake it.
    if (m_closed || !m_turns.wakeFirst())
        --m_opening;
}

void ConnectionQueue::close()
{
    m_closed = true;
    const QList<std::shared_ptr<WaitList>> sharers = m_sharers.values();
    for (const std::shared_ptr<WaitList>& list : sharers)
        list->wakeAll();
    m_turns.wakeAll();
}
