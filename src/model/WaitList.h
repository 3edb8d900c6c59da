#pragma once

// Coroutines suspended until something happens, woken first come first
// served or all at once. One thread. A coroutine destroyed while it waits
// leaves the list, and a list destroyed first forgets its waiters.

#include <coroutine>
#include <list>

class WaitList {
public:
    class Awaiter {
    public:
        explicit Awaiter(WaitList& list) : m_list(&list) {}
        ~Awaiter()
        {
            if (m_queue)
                m_queue->erase(m_position);
        }
        // Moved only on its way into co_await, before it waits.
        Awaiter(Awaiter&& other) noexcept : m_list(other.m_list) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        Awaiter& operator=(Awaiter&&) = delete;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_handle = handle;
            m_queue = &m_list->m_waiters;
            m_position = m_queue->insert(m_queue->end(), this);
        }
        void await_resume() const noexcept {}

    private:
        friend class WaitList;
        WaitList* m_list;
        std::list<Awaiter*>* m_queue = nullptr; // the list that holds it, while it waits
        std::list<Awaiter*>::iterator m_position;
        std::coroutine_handle<> m_handle;
    };

    WaitList() = default;
    ~WaitList()
    {
        for (std::list<Awaiter*>* queue : { &m_waiters, &m_waking })
            for (Awaiter* awaiter : *queue)
                awaiter->m_queue = nullptr;
    }
    WaitList(const WaitList&) = delete;
    WaitList& operator=(const WaitList&) = delete;

    [[nodiscard]] Awaiter wait() { return Awaiter(*this); }
    bool isEmpty() const { return m_waiters.empty(); }

    // Resumes the earliest waiter, if any; false when none waited.
    bool wakeFirst() { return resumeFirstOf(m_waiters); }

    // Resumes every coroutine waiting now, not those that start waiting
    // meanwhile. Resuming one may destroy another's frame, which then leaves
    // the batch.
    void wakeAll()
    {
        std::list<Awaiter*> batch;
        batch.splice(batch.end(), m_waiters);
        for (Awaiter* awaiter : batch)
            awaiter->m_queue = &m_waking;
        m_waking.splice(m_waking.end(), batch);
        while (resumeFirstOf(m_waking)) {
        }
    }

private:
    static bool resumeFirstOf(std::list<Awaiter*>& queue)
    {
        if (queue.empty())
            return false;
        Awaiter* first = queue.front();
        queue.pop_front();
        first->m_queue = nullptr;
        first->m_handle.resume();
        return true;
    }

    std::list<Awaiter*> m_waiters;
    std::list<Awaiter*> m_waking;
};
