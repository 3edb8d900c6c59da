#pragma once

// A first-come first-served lock. The writer connection is shared by the
// sample flushes and the long maintenance run; a plain mutex would let the
// run take the writer back batch after batch while a flush keeps waiting.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class FairMutex {
public:
    void lock()
    {
        std::unique_lock guard(m_mutex);
        const std::uint64_t ticket = m_next++;
        m_turn.wait(guard, [&] { return m_serving == ticket; });
    }

    void unlock()
    {
        {
            std::lock_guard guard(m_mutex);
            ++m_serving;
        }
        m_turn.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_next = 0;
    std::uint64_t m_serving = 0;
};
