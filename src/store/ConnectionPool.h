#pragma once

// One writer connection and several reader connections on one SQLite file in
// WAL mode. Three kinds of access:
//  - read:            a reader connection inside one read transaction (one
//                     consistent snapshot); many run at once;
//  - writeTransaction: the writer inside one transaction; commits when the
//                     closure returns, rolls back when it throws;
//  - write:           the writer without a transaction (VACUUM; closures
//                     that open transactions themselves).
// Each exists synchronously (runs on the calling thread, blocking it) and
// asynchronously (runs on the pool's worker threads, awaited as a QFuture).
// Closure errors reach the caller unchanged. The GUI thread uses only the
// asynchronous forms.
//
// Checkpoints of the write-ahead log run on a connection of their own, on a
// thread of their own, once a commit has left enough pages in the log: a
// commit never copies the log into the file while it holds the writer, so a
// write waits for the write before it and nothing else.

#include "store/FairMutex.h"
#include "store/Sqlite.h"

#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

class ConnectionPool {
public:
    using Prepare = std::function<void(SqliteConnection&)>;

    // Opens the writer at once (creating the file); readers open on demand.
    ConnectionPool(const QString& path, int readerCount, Prepare prepare);
    ~ConnectionPool();

    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    template <typename F>
    auto read(F&& body) -> std::invoke_result_t<F, SqliteConnection&>
    {
        ReaderLease lease(*this);
        return inTransaction(*lease.connection, "BEGIN", body);
    }

    template <typename F>
    auto writeTransaction(F&& body) -> std::invoke_result_t<F, SqliteConnection&>
    {
        const AfterWrite after(*this);
        std::lock_guard guard(m_writerLock);
        return inTransaction(*m_writer, "BEGIN IMMEDIATE", body);
    }

    template <typename F>
    auto write(F&& body) -> std::invoke_result_t<F, SqliteConnection&>
    {
        const AfterWrite after(*this);
        std::lock_guard guard(m_writerLock);
        return body(*m_writer);
    }

    template <typename F>
    auto readAsync(F body) -> QFuture<std::invoke_result_t<F, SqliteConnection&>>
    {
        return QtConcurrent::run(&m_readThreads, [this, body]() mutable { return read(body); });
    }

    template <typename F>
    auto writeTransactionAsync(F body) -> QFuture<std::invoke_result_t<F, SqliteConnection&>>
    {
        return QtConcurrent::run(&m_writeThreads, [this, body]() mutable { return writeTransaction(body); });
    }

    template <typename F>
    auto writeAsync(F body) -> QFuture<std::invoke_result_t<F, SqliteConnection&>>
    {
        return QtConcurrent::run(&m_writeThreads, [this, body]() mutable { return write(body); });
    }

    // Waits until no asynchronous closure or checkpoint is queued or running.
    void waitForDone();

    // Log pages after which a checkpoint is started.
    static constexpr int checkpointPages = 1000;

private:
    // Starts a checkpoint once the writer is released, when one is due.
    struct AfterWrite {
        explicit AfterWrite(ConnectionPool& owner) : pool(owner) {}
        ~AfterWrite() { pool.checkpointIfDue(); }
        ConnectionPool& pool;
    };
    void checkpointIfDue();
    static int walHook(void* pool, sqlite3* db, const char* name, int pages);

    struct ReaderLease {
        explicit ReaderLease(ConnectionPool& pool);
        ~ReaderLease();
        ConnectionPool& pool;
        std::unique_ptr<SqliteConnection> connection;
    };

    template <typename F>
    static auto inTransaction(SqliteConnection& connection, const char* begin, F& body)
        -> std::invoke_result_t<F, SqliteConnection&>
    {
        connection.exec(QString::fromLatin1(begin));
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F, SqliteConnection&>>) {
                body(connection);
                connection.exec(QStringLiteral("COMMIT"));
            } else {
                auto result = body(connection);
                connection.exec(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            if (connection.inTransaction()) {
                try {
                    connection.exec(QStringLiteral("ROLLBACK"));
                } catch (...) {
                }
            }
            throw;
        }
    }

    std::unique_ptr<SqliteConnection> openConnection();

    QString m_path;
    Prepare m_prepare;
    int m_readerCount;

    FairMutex m_writerLock;
    std::unique_ptr<SqliteConnection> m_writer;

    std::mutex m_readersLock;
    std::condition_variable m_readerReturned;
    std::vector<std::unique_ptr<SqliteConnection>> m_idleReaders;
    int m_openReaders = 0;

    std::atomic<int> m_walPages { 0 };
    std::atomic<bool> m_checkpointPending { false };
    std::unique_ptr<SqliteConnection> m_checkpointer; // checkpoint thread only

    QThreadPool m_readThreads;
    QThreadPool m_writeThreads;
    QThreadPool m_checkpointThread;
};
