#include "daemon/RetentionPolicyDelivery.h"

#include <coroutine>
#include <exception>
#include <vector>

// One delivery's end, awaited by its caller and by the next delivery to the
// same server.
struct RetentionPolicyDelivery::Delivery {
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiting;

    void finish(std::exception_ptr failure)
    {
        done = true;
        error = std::move(failure);
        // Taken first: a resumed waiter may queue behind this delivery again.
        for (std::coroutine_handle<> handle : std::exchange(waiting, {}))
            handle.resume();
    }

    struct Awaiter {
        Delivery* delivery;
        bool await_ready() const noexcept { return delivery->done; }
        void await_suspend(std::coroutine_handle<> handle) { delivery->waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter ended() { return Awaiter { this }; }
};

const std::shared_ptr<RetentionPolicyDelivery>& RetentionPolicyDelivery::shared()
{
    static const std::shared_ptr<RetentionPolicyDelivery> instance = std::make_shared<RetentionPolicyDelivery>();
    return instance;
}

RetentionPolicyDelivery::RetentionPolicyDelivery()
    : m_authoritative(std::make_shared<std::atomic<qint64>>(0))
{
}

void RetentionPolicyDelivery::raiseAuthoritativeRevision(qint64 revision)
{
    qint64 current = m_authoritative->load();
    while (current < revision && !m_authoritative->compare_exchange_weak(current, revision)) {
    }
}

qint64 RetentionPolicyDelivery::authoritativeRevision() const
{
    return m_authoritative->load();
}

QCoro::Task<> RetentionPolicyDelivery::run(std::shared_ptr<Delivery> previous, std::shared_ptr<Delivery> self,
    std::shared_ptr<std::atomic<qint64>> authoritative, qint64 revision, Operation operation)
{
    // The previous delivery's failure was its own caller's business.
    if (previous)
        co_await previous->ended();
    std::exception_ptr failure;
    if (authoritative->load() == revision) {
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    self->finish(std::move(failure));
}

QCoro::Task<> RetentionPolicyDelivery::deliver(QUuid serverId, qint64 revision, Operation operation)
{
    raiseAuthoritativeRevision(revision);
    std::shared_ptr<Delivery> previous;
    if (const auto it = m_pending.constFind(serverId); it != m_pending.constEnd())
        previous = it->delivery;
    const QUuid token = QUuid::createUuid();
    auto delivery = std::make_shared<Delivery>();
    // Runs on its own; it may already have ended when this returns.
    run(previous, delivery, m_authoritative, revision, std::move(operation));
    m_pending.insert(serverId, Pending { token, delivery });

    co_await delivery->ended();
    // A newer delivery that took the entry over keeps it.
    if (const auto it = m_pending.constFind(serverId); it != m_pending.constEnd() && it->token == token)
        m_pending.erase(it);
    if (delivery->error)
        std::rethrow_exception(delivery->error);
}
