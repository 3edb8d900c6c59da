#include "ssh/ConnectionQueue.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

ConnectionQueue::Pass::Pass(Pass&& other) noexcept
    : m_queue(std::exchange(other.m_queue, nullptr))
    , m_turn(other.m_turn)
{
}

ConnectionQueue::Pass& ConnectionQueue::Pass::operator=(Pass&& other) noexcept
{
    if (this != &other) {
        release();
        m_queue = std::exchange(other.m_queue, nullptr);
        m_turn = other.m_turn;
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
        queue->giveBack(m_turn);
}

ConnectionQueue::ConnectionQueue(int limit)
    : m_limit(std::max(1, limit))
{
}

ConnectionQueue::~ConnectionQueue() = default;

namespace {

// Whether something listens on the socket. A local connection is made or
// refused at once; a missing file, a plain one or a socket nobody listens on
// (a master killed outright leaves its file) refuse it. A full backlog
// (EAGAIN) still means a master that listens; the master drops the
// connection when it closes without a word.
bool answersOnSocket(const QByteArray& path)
{
    sockaddr_un address {};
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    const bool answers = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    ::close(descriptor);
    return answers;
}

} // namespace

bool ConnectionQueue::hasMaster(const QString& controlSocket)
{
    const QByteArray path = QFile::encodeName(controlSocket);
    // Used where most sockets are not there yet (masters being opened): one
    // lstat answers those without making a socket.
    struct stat status {};
    if (path.isEmpty() || ::lstat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return false;
    return answersOnSocket(path);
}

bool ConnectionQueue::masterAnswers(const QString& controlSocket)
{
    // Asked by every run, whose master is mostly up: straight to the socket.
    return answersOnSocket(QFile::encodeName(controlSocket));
}

QCoro::Task<ConnectionQueue::Pass> ConnectionQueue::enter(QString controlSocket)
{
    const bool shares = !controlSocket.isEmpty();
    bool holdsTurn = false;
    for (;;) {
        if (m_closed || (shares && looksUp(controlSocket))) {
            if (holdsTurn)
                passTurnOn();
            co_return Pass();
        }
        if (shares && m_sharers.contains(controlSocket)) {
            // Another run is opening this master: wait for it, then look again.
            if (holdsTurn) {
                passTurnOn();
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
            const quint64 turn = m_nextTurn++;
            m_heldTurns.insert(turn, controlSocket);
            if (shares) {
                m_sharers.insert(controlSocket, std::make_shared<WaitList>());
                watchForMaster(controlSocket);
            }
            co_return Pass(this, turn);
        }
        co_await m_turns.wait();
        // Woken by giveBack, which passed its turn on; or by close.
        holdsTurn = !m_closed;
    }
}

bool ConnectionQueue::looksUp(const QString& controlSocket)
{
    // A master that answered last time mostly still does; one that did not
    // mostly has no socket yet, which an lstat alone tells.
    const bool answered = m_answering.contains(controlSocket);
    const bool answers = answered ? masterAnswers(controlSocket) : hasMaster(controlSocket);
    if (answers && !answered) {
        // Removed servers leave their sockets behind: the set never grows past a bound.
        if (m_answering.size() >= maxAnsweringRemembered)
            m_answering.clear();
        m_answering.insert(controlSocket);
    } else if (!answers && answered) {
        m_answering.remove(controlSocket);
    }
    return answers;
}

void ConnectionQueue::watchForMaster(const QString& controlSocket)
{
    // A master that comes up puts its socket into the folder: looking only
    // when the folder changes spares a look every few milliseconds.
    if (!m_folderWatch) {
        m_folderWatch = std::make_unique<QFileSystemWatcher>();
        QObject::connect(m_folderWatch.get(), &QFileSystemWatcher::directoryChanged, m_folderWatch.get(),
            [this] { giveBackOpenedMasters(); });
    }
    const QString folder = QFileInfo(controlSocket).path();
    if (!m_watchedFolders.contains(folder)) {
        m_watchedFolders.insert(folder);
        m_folderWatch->addPath(folder);
    }
    if (!m_socketWatch) {
        m_socketWatch = std::make_unique<QTimer>();
        m_socketWatch->setInterval(socketWatchInterval);
        QObject::connect(m_socketWatch.get(), &QTimer::timeout, m_socketWatch.get(), [this] { giveBackOpenedMasters(); });
    }
    if (!m_socketWatch->isActive())
        m_socketWatch->start();
}

void ConnectionQueue::giveBack(quint64 turn)
{
    // Given back once: when the master came up, or when the run ended.
    const auto held = m_heldTurns.constFind(turn);
    if (held == m_heldTurns.constEnd())
        return;
    const QString controlSocket = *held;
    m_heldTurns.erase(held);
    if (!controlSocket.isEmpty()) {
        if (const std::shared_ptr<WaitList> sharers = m_sharers.take(controlSocket))
            sharers->wakeAll();
    }
    passTurnOn();
}

void ConnectionQueue::passTurnOn()
{
    // The turn goes straight to the earliest waiter, so none can overtake it.
    if (m_closed || !m_turns.wakeFirst())
        --m_opening;
}

void ConnectionQueue::giveBackOpenedMasters()
{
    std::vector<quint64> opened;
    bool watching = false;
    for (auto it = m_heldTurns.constBegin(); it != m_heldTurns.constEnd(); ++it) {
        if (it->isEmpty())
            continue;
        if (looksUp(*it))
            opened.push_back(it.key());
        else
            watching = true;
    }
    if (!watching && m_socketWatch)
        m_socketWatch->stop();
    // Giving back may start other openers, and the watch with them.
    for (quint64 turn : opened)
        giveBack(turn);
}

void ConnectionQueue::close()
{
    m_closed = true;
    const QList<std::shared_ptr<WaitList>> sharers = m_sharers.values();
    for (const std::shared_ptr<WaitList>& list : sharers)
        list->wakeAll();
    m_turns.wakeAll();
}
