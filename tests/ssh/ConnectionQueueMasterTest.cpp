// Whether a master connection is up, as the connection queue judges it: only
// a socket that something listens on counts. A master killed outright leaves
// its socket file behind, and a run for it still has to wait for a turn.
// An opener's master that comes up hands its turn on at once.

#include "ssh/ConnectionQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A unix socket bound at `path`; listening when asked, else closed again at
// once, which leaves the file without anyone behind it. -1 on failure.
int bindSocket(const QString& path, bool listening)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= qsizetype(sizeof address.sun_path)) {
        ::close(descriptor);
        return -1;
    }
    std::copy(name.begin(), name.end(), address.sun_path);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || (listening && ::listen(descriptor, 4) != 0)) {
        ::close(descriptor);
        return -1;
    }
    if (!listening) {
        ::close(descriptor);
        return 0;
    }
    return descriptor;
}

enum class SocketState { missing, plainFile, staleSocket, listening };

struct MasterCase {
    SocketState state;
    bool hasMaster;
};

class ConnectionQueueMasterTest : public ::testing::TestWithParam<MasterCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        socketPath = folder.filePath(QStringLiteral("cm-0123456789abcdef"));
        switch (GetParam().state) {
        case SocketState::missing:
            break;
        case SocketState::plainFile: {
            QFile file(socketPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            break;
        }
        case SocketState::staleSocket:
            ASSERT_EQ(bindSocket(socketPath, false), 0);
            break;
        case SocketState::listening:
            listener = bindSocket(socketPath, true);
            ASSERT_GE(listener, 0);
            break;
        }
    }

    void TearDown() override
    {
        if (listener >= 0)
            ::close(listener);
    }

    QTemporaryDir folder;
    QString socketPath;
    int listener = -1;
};

// Enters the queue and keeps the pass, noting when it got through.
QCoro::Task<> enter(ConnectionQueue& queue, QString socket, ConnectionQueue::Pass& pass, bool& through)
{
    pass = co_await queue.enter(std::move(socket));
    through = true;
}

// A run at the queue: enters when made, keeps its pass, notes when it got
// through.
struct QueuedRun {
    QueuedRun(ConnectionQueue& queue, const QString& socket) : entry(enter(queue, socket, pass, through)) { }
    ConnectionQueue::Pass pass;
    bool through = false;
    QCoro::Task<> entry;
};

} // namespace

TEST_P(ConnectionQueueMasterTest, OnlyAnAnsweringMasterSkipsTheQueue)
{
    EXPECT_EQ(ConnectionQueue::hasMaster(socketPath), GetParam().hasMaster);
    EXPECT_EQ(ConnectionQueue::masterAnswers(socketPath), GetParam().hasMaster);

    // The only turn is taken by a run that shares no connection.
    ConnectionQueue queue(1);
    QueuedRun first(queue, QString());
    ASSERT_TRUE(first.through);

    QueuedRun second(queue, socketPath);
    QCoreApplication::processEvents();
    EXPECT_EQ(second.through, GetParam().hasMaster);
    EXPECT_EQ(queue.opening(), 1);

    // Without a master the run gets the turn given back, and opens one.
    first.pass.release();
    EXPECT_TRUE(second.through);
    EXPECT_EQ(queue.opening(), GetParam().hasMaster ? 0 : 1);
    second.pass.release();
    EXPECT_EQ(queue.opening(), 0);
}

TEST(ConnectionQueueOpeningTest, AMasterThatComesUpHandsItsTurnOn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString opened = folder.filePath(QStringLiteral("cm-0000000000000001"));
    const QString next = folder.filePath(QStringLiteral("cm-0000000000000002"));
    ConnectionQueue queue(1);
    QueuedRun opener(queue, opened);
    ASSERT_TRUE(opener.through);
    QueuedRun waiter(queue, next);
    QCoreApplication::processEvents();
    ASSERT_FALSE(waiter.through);

    // Other files coming and going hand nothing on; the master's socket does,
    // while the opener's run still holds its pass.
    QFile other(folder.filePath(QStringLiteral("password-pipe")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    const QDeadlineTimer settle(300);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(waiter.through);

    const int listener = bindSocket(opened, true);
    ASSERT_GE(listener, 0);
    const QDeadlineTimer deadline(10000);
    while (!waiter.through && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(waiter.through);
    EXPECT_EQ(queue.opening(), 1);
    opener.pass.release();
    waiter.pass.release();
    EXPECT_EQ(queue.opening(), 0);
    ::close(listener);
}

TEST(ConnectionQueueOpeningTest, AMasterThatAnsweredAndThenDiedWaitsForATurn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString socket = folder.filePath(QStringLiteral("cm-0000000000000003"));
    ConnectionQueue queue(1);
    for (int round = 0; round < 2; ++round) {
        const int listener = bindSocket(socket, true);
        ASSERT_GE(listener, 0);
        QueuedRun riding(queue, socket);
        ASSERT_TRUE(riding.through) << "round " << round;
        EXPECT_EQ(queue.opening(), 0);
        // Killed outright: the file stays, nothing listens.
        ::close(listener);

        QueuedRun other(queue, QString());
        ASSERT_TRUE(other.through);
        QueuedRun next(queue, socket);
        QCoreApplication::processEvents();
        EXPECT_FALSE(next.through) << "round " << round << ": the dead master's socket let a run past the queue";
        other.pass.release();
        EXPECT_TRUE(next.through) << "round " << round;
        EXPECT_EQ(queue.opening(), 1);
        next.pass.release();
        ASSERT_TRUE(QFile::remove(socket));
    }
}

INSTANTIATE_TEST_SUITE_P(SocketFiles, ConnectionQueueMasterTest,
    ::testing::Values(MasterCase { SocketState::missing, false }, MasterCase { SocketState::plainFile, false },
        MasterCase { SocketState::staleSocket, false }, MasterCase { SocketState::listening, true }),
    [](const ::testing::TestParamInfo<MasterCase>& info) {
        switch (info.param.state) {
        case SocketState::missing:
            return std::string("Missing");
        case SocketState::plainFile:
            return std::string("PlainFile");
        case SocketState::staleSocket:
            return std::string("StaleSocket");
        case SocketState::listening:
            return std::string("Listening");
        }
        return std::string();
    });
