// The retention policy's way to the daemons: validation, the command text,
// and the delivery queue's order, supersession and failure rules, with a
// command runner whose runs wait until the test lets them finish.

#include "daemon/DalvernService.h"
#include "ssh/SSHError.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <coroutine>

namespace {

// Every run waits until released; a released run may fail.
class HeldRunner {
public:
    // Shared between the list and the coroutine that waits on it, so it lives as long as either
    // needs it. The handle is null except while the coroutine is suspended.
    struct Run {
        QString command;
        QUuid serverId;
        bool released = false;
        bool fails = false;
        std::coroutine_handle<> waiting;
    };
    // Runs stand in the order they started and are not removed, so an index means the same run for
    // the whole test and the size tells how many commands were sent.
    QList<std::shared_ptr<Run>> runs;

    // The lambda keeps a pointer to this object, so the HeldRunner must outlive the service's
    // runs. The fixture ensures that by holding it as a member, while each service is local to its
    // test.
    DalvernService::CommandRunner runner()
    {
        return [this](QString command, Server server, std::optional<double>, std::optional<QByteArray>, qsizetype) {
            return run(this, std::move(command), server.id);
        };
    }

    // Both flags are set before the resume, because resume() runs the coroutine on at once and it
    // reads them. That may start the next queued delivery and append to the list before this
    // returns, hence the shared pointer copy. Exchanging the handle for null keeps a second
    // release from resuming a coroutine that has moved on.
    void release(int index, bool fails = false)
    {
        const std::shared_ptr<Run> run = runs.at(index);
        run->released = true;
        run->fails = fails;
        if (std::coroutine_handle<> handle = std::exchange(run->waiting, {}))
            handle.resume();
    }

private:
    // Holds a plain pointer; the coroutine's own shared pointer keeps the run alive across the
    // wait.
    struct Gate {
        Run* run;
        bool await_ready() const noexcept { return run->released; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { run->waiting = handle; }
        void await_resume() const noexcept {}
    };

    // A static coroutine with its arguments taken by value: they are stored in the coroutine frame
    // and survive the wait. A lambda coroutine would read its captures from the closure object,
    // which may be gone by then.
    static QCoro::Task<QString> run(HeldRunner* self, QString command, QUuid serverId)
    {
        auto entry = std::make_shared<Run>();
        entry->command = command;
        entry->serverId = serverId;
        self->runs.append(entry);
        co_await Gate { entry.get() };
        // Read only after the wait, so the test can decide the outcome at release time.
        if (entry->fails)
            throw SSHError::commandFailed(1, QStringLiteral("retention.sh: no database"));
        co_return QString();
    }
};

// A push awaited in the background; its outcome is read later.
struct Push {
    // Set on success and on failure alike; the error tells the two apart.
    bool done = false;
    std::optional<QString> error;
};

// Turns the outcome into data the test can read later. The task and the shared state are taken by
// value, so they stay alive in the frame while the delivery is pending, and an exception is stored
// instead of being lost with the unawaited task.
QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<Push> push)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        push->error = QString::fromUtf8(error.what());
    }
    push->done = true;
}

class RetentionDelivery : public ::testing::Test {
protected:
    DalvernService makeService()
    {
        DalvernService::Options options;
        options.runner = m_runner.runner();
        return DalvernService(SSHService::shared(), options);
    }

    // Nothing waits for the returned task. A QCoro task starts at once, so when this returns the
    // delivery has either reached the runner, joined the queue or been dropped.
    std::shared_ptr<Push> push(const DalvernService& service, qint64 revision, const Server& server)
    {
        auto state = std::make_shared<Push>();
        track(service.pushRetentionPolicy(RetentionPolicy {}, revision, server), state);
        return state;
    }

    HeldRunner m_runner;
    Server m_web = Server::makeNew();
    Server m_db = Server::makeNew();
};

} // namespace

TEST_F(RetentionDelivery, InvalidPoliciesAreRefusedAndTheCommandReadsAsWritten)
{
    const DalvernService service = makeService();
    // Each policy breaks one rule: no full days, five-minute days that do not exceed the full
    // days, and 1826 daily days. The default of 0 daily days is valid; the other tests push it.
    RetentionPolicy noFull;
    noFull.fullDays = 0;
    RetentionPolicy flat;
    flat.fiveMinuteDays = flat.fullDays;
    RetentionPolicy longDaily;
    longDaily.dailyDays = 1826;
    for (const RetentionPolicy& policy : { noFull, flat, longDaily }) {
        try {
            runTask(service.pushRetentionPolicy(policy, 99, m_web));
            ADD_FAILURE() << "accepted";
        } catch (const DalvernError& error) {
            EXPECT_EQ(error, DalvernError::queryFailed(QStringLiteral("Invalid history retention policy")));
            EXPECT_EQ(error.errorDescription(), QStringLiteral("Query failed: Invalid history retention policy"));
        }
    }
    EXPECT_TRUE(m_runner.runs.isEmpty());
    // A refused policy must not announce its revision. Had 99 been recorded, a later valid push
    // with a lower number would be dropped as superseded.
    EXPECT_EQ(service.policyDelivery().authoritativeRevision(), 0);

    // The command first stops with status 4 unless the account owns the installation. Of the
    // numbers after --apply the fourth is the daily days and the fifth the revision. The clean-up
    // run starts only if applying succeeded, and goes to the background with all its streams
    // redirected, so it does not hold the SSH session open.
    EXPECT_EQ(service.retentionPolicyCommand(RetentionPolicy {}, 7),
        QStringLiteral("if ! [ -O /opt/dalvern ] || ! [ -O /opt/dalvern/retention.sh ]; then echo \"dalvern: installed by another"
                       " account ($(stat -c %U /opt/dalvern 2>/dev/null | grep -v -x UNKNOWN || ls -ldn /opt/dalvern"
                       " | awk 'NR == 1 { print $3 }'))\" >&2; exit 4; fi;"
                       " sh /opt/dalvern/retention.sh --apply 3 30 365 0 7 && (nohup sh /opt/dalvern/retention.sh > /dev/null "
                       "2>&1 < /dev/null &)"));
    RetentionPolicy daily;
    daily.dailyDays = 400;
    EXPECT_TRUE(service.retentionPolicyCommand(daily, 8).contains(QStringLiteral("--apply 3 30 365 400 8 &&")));
}

TEST_F(RetentionDelivery, OneServerInOrderOthersSideBySide)
{
    const DalvernService service = makeService();
    RetentionPolicyDelivery& queue = service.policyDelivery();
    // Two pushes of the same revision: an equal revision does not supersede, so both are sent, one
    // after the other.
    const auto first = push(service, 5, m_web);
    const auto second = push(service, 5, m_web);
    const auto other = push(service, 5, m_db);
    // The second waits for the first; the other server does not.
    ASSERT_EQ(m_runner.runs.size(), 2);
    EXPECT_EQ(m_runner.runs[0]->serverId, m_web.id);
    EXPECT_EQ(m_runner.runs[1]->serverId, m_db.id);
    EXPECT_TRUE(queue.isPending(m_web.id));

    // A failure is its caller's; the next delivery runs anyway.
    m_runner.release(0, true);
    EXPECT_TRUE(first->done);
    ASSERT_TRUE(first->error);
    EXPECT_TRUE(first->error->contains(QLatin1String("retention.sh: no database")) || first->error->contains(QLatin1String("exit")))
        << first->error->toStdString();
    // The waiting delivery starts inside release(), so its run is already listed here, behind the
    // other server's at index 1.
    ASSERT_EQ(m_runner.runs.size(), 3);
    EXPECT_EQ(m_runner.runs[2]->serverId, m_web.id);
    EXPECT_TRUE(queue.isPending(m_web.id)); // the second's entry stays

    // The servers finish in the reverse of a simple order, which must not matter, and the queue is
    // empty afterwards.
    m_runner.release(2);
    m_runner.release(1);
    EXPECT_TRUE(second->done && !second->error);
    EXPECT_TRUE(other->done && !other->error);
    EXPECT_EQ(queue.pendingCount(), 0);
}

TEST_F(RetentionDelivery, SupersededDeliveriesAreDroppedSilently)
{
    const DalvernService service = makeService();
    RetentionPolicyDelivery& queue = service.policyDelivery();
    // Revision 4 is already at the runner and 5 waits behind it when 6 is announced.
    const auto running = push(service, 4, m_web);
    const auto queued = push(service, 5, m_web);
    ASSERT_EQ(m_runner.runs.size(), 1);
    // The setting changes again before the running delivery ends.
    queue.raiseAuthoritativeRevision(6);
    m_runner.release(0);
    // A delivery that has started is not called off; its caller sees the normal result.
    EXPECT_TRUE(running->done && !running->error);
    // The queued one is checked again when its turn comes. 5 is below 6, so it ends without a
    // command and without an error.
    EXPECT_TRUE(queued->done && !queued->error);
    EXPECT_EQ(m_runner.runs.size(), 1); // revision 5 was never sent

    const auto newest = push(service, 6, m_web);
    ASSERT_EQ(m_runner.runs.size(), 2);
    // The spaces on both sides make this match the revision argument alone, the last one before
    // the "&&".
    EXPECT_TRUE(m_runner.runs[1]->command.contains(QStringLiteral(" 6 && ")));
    m_runner.release(1);
    EXPECT_TRUE(newest->done && !newest->error);

    // Older than the announced revision from the start: dropped at once.
    const auto stale = push(service, 3, m_db);
    // Done without any release, on a server with nothing running before it.
    EXPECT_TRUE(stale->done && !stale->error);
    EXPECT_EQ(m_runner.runs.size(), 2);
    EXPECT_EQ(queue.authoritativeRevision(), 6);
    queue.raiseAuthoritativeRevision(2); // never lowered
    EXPECT_EQ(queue.authoritativeRevision(), 6);
    EXPECT_EQ(queue.pendingCount(), 0);
}
