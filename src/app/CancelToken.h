#pragma once

// Cooperative cancellation for the application's long-running tasks (monitoring
// loops, maintenance loops): a task checks the token between steps, and sleeps
// end early when it is cancelled. Used on the GUI thread only.

#include <functional>
#include <map>
#include <memory>

class CancelToken {
public:
    // Removes its callback when it goes away.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

    private:
        friend class CancelToken;
        void release();
        std::weak_ptr<void> m_state;
        int m_id = -1;
        void (*m_remove)(const std::shared_ptr<void>&, int) = nullptr;
    };

    CancelToken();

    void cancel();
    bool isCancelled() const;

    // Runs the callback once when the token is cancelled (at once when it already is).
    [[nodiscard]] Subscription onCancel(std::function<void()> callback);

    bool operator==(const CancelToken& other) const { return m_state == other.m_state; }

private:
    struct State {
        bool cancelled = false;
        int nextId = 0;
        std::map<int, std::function<void()>> callbacks;
    };
    std::shared_ptr<State> m_state;
};
