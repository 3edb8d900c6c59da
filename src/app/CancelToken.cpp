/*
 * Lets copies of a token share one cancelled flag and one table of callbacks, held through a
 * shared pointer. Cancelling sets the flag and then runs the registered callbacks in the order of
 * their ids. A subscription holds the shared state only weakly, so it can take its callback out
 * again without keeping that state alive.
 */
#include "app/CancelToken.h"

#include <utility>

// The source is left with no remove function, so its destructor cannot take out the callback that
// now belongs to this object.
CancelToken::Subscription::Subscription(Subscription&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, -1))
    , m_remove(std::exchange(other.m_remove, nullptr))
{
}

CancelToken::Subscription& CancelToken::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        // Drop the callback held so far, then take over the other's.
        release();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, -1);
        m_remove = std::exchange(other.m_remove, nullptr);
    }
    return *this;
}

CancelToken::Subscription::~Subscription()
{
    release();
}

void CancelToken::Subscription::release()
{
    if (const std::shared_ptr<void> state = m_state.lock(); state && m_remove)
        m_remove(state, m_id);
    m_state.reset();
    m_id = -1;
    m_remove = nullptr;
}

CancelToken::CancelToken()
    : m_state(std::make_shared<State>())
{
}

void CancelToken::cancel()
{
    if (m_state->cancelled)
        return;
    // Set before the callbacks run: a nested cancel() then returns at once, and a callback that
    // calls onCancel() has its new callback run immediately.
    m_state->cancelled = true;
    // Callbacks may drop their own subscriptions while running; take them first.
    std::map<int, std::function<void()>> callbacks;
    callbacks.swap(m_state->callbacks);
    for (auto& [id, callback] : callbacks)
        callback();
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled;
}

CancelToken::Subscription CancelToken::onCancel(std::function<void()> callback)
{
    Subscription subscription;
    if (m_state->cancelled) {
        callback();
        // Still empty, so its destructor has nothing to remove.
        return subscription;
    }
    const int id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    subscription.m_state = m_state;
    subscription.m_id = id;
    subscription.m_remove = [](const std::shared_ptr<void>& state, int id) {
        static_cast<State*>(state.get())->callbacks.erase(id);
    };
    return subscription;
}
