#pragma once

// The queue through which history retention policies reach the collector
// daemons. Deliveries to one server run strictly one after another, in the
// order they were queued; deliveries to different servers run side by side.
// A queued delivery whose revision is no longer the newest one announced is
// dropped when its turn comes, so after a burst of setting changes only the
// newest policy (plus at most one already being sent) goes out. A failed
// delivery is its caller's error and never holds up the next one.
//
// The queue lives on the GUI thread, like the coroutines that deliver
// through it; only the announced revision may be raised from any thread.
// Nothing cancels a delivery: its caller always gets its outcome.

#include <QCoroTask>
#include <QHash>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>

class RetentionPolicyDelivery {
public:
    // Sends one policy; throws when the sending failed.
    using Operation = std::function<QCoro::Task<>()>;

    // The queue of the running program.
    static const std::shared_ptr<RetentionPolicyDelivery>& shared();

    RetentionPolicyDelivery();
    RetentionPolicyDelivery(const RetentionPolicyDelivery&) = delete;
    RetentionPolicyDelivery& operator=(const RetentionPolicyDelivery&) = delete;

    // Any thread, never waits: the newest revision announced becomes at
    // least `revision`.
    void raiseAuthoritativeRevision(qint64 revision);
    qint64 authoritativeRevision() const;

    // Queues the operation behind the server's previous delivery and returns
    // its outcome: nothing when it was sent or dropped as superseded, its
    // error when sending failed.
    QCoro::Task<> deliver(QUuid serverId, qint64 revision, Operation operation);

    // Whether a delivery to the server is queued or running.
    bool isPending(const QUuid& serverId) const { return m_pending.contains(serverId); }
    qsizetype pendingCount() const { return m_pending.size(); }

private:
    struct Delivery;
    struct Pending {
        QUuid token;
        std::shared_ptr<Delivery> delivery;
    };

    static QCoro::Task<> run(std::shared_ptr<Delivery> previous, std::shared_ptr<Delivery> self,
        std::shared_ptr<std::atomic<qint64>> authoritative, qint64 revision, Operation operation);

    // Shared with running deliveries, which may outlive a test's queue.
    std::shared_ptr<std::atomic<qint64>> m_authoritative;
    QHash<QUuid, Pending> m_pending;
};
