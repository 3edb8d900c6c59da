#pragma once

// Asks a maintenance run of the history store to stop, from any thread. The
// run tests it between its batches (each a transaction of its own), so a
// superseded run ends after the batch in progress and leaves every committed
// batch in place. Copies share one flag.

#include <atomic>
#include <memory>

class StoreCancelToken {
public:
    void cancel() { m_cancelled->store(true); }
    bool isCancelled() const { return m_cancelled->load(); }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};
