/*
 * Lends out connections and decides when the log is checkpointed. Readers are opened up to
 * m_readerCount and then recycled through m_idleReaders. Each commit on the writer leaves the
 * log's page count in m_walPages, which checkpointIfDue compares with its threshold after the
 * writer lock is released.
 */
#include "store/ConnectionPool.h"

#include <sqlite3.h>

ConnectionPool::ConnectionPool(const QString& path, int readerCount, Prepare prepare)
    : m_path(path), m_prepare(std::move(prepare)), m_readerCount(std::max(1, readerCount))
{
    m_readThreads.setMaxThreadCount(m_readerCount);
    m_writeThreads.setMaxThreadCount(1);
    m_checkpointThread.setMaxThreadCount(1);
    m_writer = openConnection();
    // Replaces the writer's automatic checkpoints.
    sqlite3_wal_hook(m_writer->handle(), &ConnectionPool::walHook, this);
}

ConnectionPool::~ConnectionPool()
{
    // Queued closures capture this pool, so they must finish before its members go.
    waitForDone();
}

void ConnectionPool::waitForDone()
{
    // Writes are awaited before checkpoints because a finishing write may still start one.
    m_writeThreads.waitForDone();
    m_readThreads.waitForDone();
    m_checkpointThread.waitForDone();
}

int ConnectionPool::walHook(void* pool, sqlite3*, const char*, int pages)
{
    // SQLite calls this while the writer is still held, so it only notes the number.
    static_cast<ConnectionPool*>(pool)->m_walPages.store(pages);
    return SQLITE_OK;
}

void ConnectionPool::checkpointIfDue()
{
    // The flag is set only once the count reaches 1000, and a second caller finds it set and
    // leaves.
    if (m_walPages.load() < checkpointPages || m_checkpointPending.exchange(true))
        return;
    m_checkpointThread.start([this] {
        try {
            if (!m_checkpointer)
                m_checkpointer = openConnection();
            // Copies what no reader still needs; never waits for the writer.
            m_checkpointer->exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        } catch (...) {
            // The next commit over the limit tries again.
        }
        // The count is cleared before the flag, so that no write sees the old count with the flag
        // down and starts a needless checkpoint.
        m_walPages.store(0);
        m_checkpointPending.store(false);
    });
}

std::unique_ptr<SqliteConnection> ConnectionPool::openConnection()
{
    auto connection = SqliteConnection::open(m_path);
    if (m_prepare)
        m_prepare(*connection);
    return connection;
}

ConnectionPool::ReaderLease::ReaderLease(ConnectionPool& owner) : pool(owner)
{
    std::unique_lock guard(pool.m_readersLock);
    pool.m_readerReturned.wait(guard, [&] {
        return !pool.m_idleReaders.empty() || pool.m_openReaders < pool.m_readerCount;
    });
    if (!pool.m_idleReaders.empty()) {
        connection = std::move(pool.m_idleReaders.back());
        pool.m_idleReaders.pop_back();
        return;
    }
    // The place is claimed before unlocking: opening is slow, and other threads must not exceed
    // the limit meanwhile.
    ++pool.m_openReaders;
    guard.unlock();
    try {
        connection = pool.openConnection();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the place is given back here
        // and a waiter woken to try.
        guard.lock();
        --pool.m_openReaders;
        pool.m_readerReturned.notify_one();
        throw;
    }
}

ConnectionPool::ReaderLease::~ReaderLease()
{
    {
        std::lock_guard guard(pool.m_readersLock);
        pool.m_idleReaders.push_back(std::move(connection));
    }
    pool.m_readerReturned.notify_one();
}
