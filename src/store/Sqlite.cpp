/*
 * Wraps SQLite connections and prepared statements so that errors become exceptions and handles
 * are freed by destructors. prepare() lends out a statement, the caller binds, steps and reads
 * columns, and the statement's destructor gives it back through release(). The busy set lets a
 * cached statement have one user at a time. A statement keeps a plain pointer to its connection,
 * so it must be destroyed first.
 */
#include "store/Sqlite.h"

#include "store/StoreError.h"

#include <sqlite3.h>

#include <cstring>

SqliteStatement::SqliteStatement(SqliteConnection* connection, sqlite3_stmt* statement, bool cached)
    : m_connection(connection), m_statement(statement), m_cached(cached)
{
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_connection(other.m_connection), m_statement(other.m_statement), m_cached(other.m_cached)
{
    // The moved-from handle lets go, so that the statement is released once only.
    other.m_statement = nullptr;
}

SqliteStatement::~SqliteStatement()
{
    if (m_statement)
        m_connection->release(m_statement, m_cached);
}

// SQLite refuses to bind to a statement that has been stepped and not reset since, so a reused
// handle needs reset() before its next values.
SqliteStatement& SqliteStatement::bind(int position, qint64 value)
{
    if (int rc = sqlite3_bind_int64(m_statement, position, value); rc != SQLITE_OK)
        m_connection->fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int position, double value)
{
    if (int rc = sqlite3_bind_double(m_statement, position, value); rc != SQLITE_OK)
        m_connection->fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int position, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this method returns.
    if (int rc = sqlite3_bind_text(m_statement, position, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        rc != SQLITE_OK)
        m_connection->fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int position, const QByteArray& blob)
{
    // A zero-length blob must still be a blob, not NULL.
    const char* data = blob.isEmpty() ? "" : blob.constData();
    if (int rc = sqlite3_bind_blob(m_statement, position, data, int(blob.size()), SQLITE_TRANSIENT); rc != SQLITE_OK)
        m_connection->fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int position, std::nullptr_t)
{
    if (int rc = sqlite3_bind_null(m_statement, position); rc != SQLITE_OK)
        m_connection->fail(rc);
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    // The caller must stop here: another step without a reset would run the statement again from
    // the start.
    if (rc == SQLITE_DONE)
        return false;
    m_connection->fail(rc);
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    // sqlite3_reset keeps the bound values; without this call a parameter left unbound in the next
    // run would silently reuse the old one.
    sqlite3_clear_bindings(m_statement);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

int SqliteStatement::columnIndex(const char* name) const
{
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(sqlite3_column_name(m_statement, i), name) == 0)
            return i;
    }
    return -1;
}

bool SqliteStatement::isNull(int column) const
{
    // The -1 of columnIndex() for an absent column counts as NULL, so the optional getters return
    // nothing for it, while the plain ones return 0 or an empty value.
    return column < 0 || sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const
{
    return column < 0 ? 0 : sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return column < 0 ? 0 : sqlite3_column_double(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    if (column < 0)
        return {};
    // The text call comes before the byte count because it may convert the value to UTF-8, which
    // changes its length.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

std::string_view SqliteStatement::utf8(int column) const
{
    if (column < 0)
        return {};
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (!data)
        return {};
    return std::string_view(data, size_t(sqlite3_column_bytes(m_statement, column)));
}

QByteArray SqliteStatement::blob(int column) const
{
    if (column < 0)
        return {};
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    // Copies the bytes, as SQLite's buffer lasts only until the next step or reset.
    return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

std::optional<qint64> SqliteStatement::optionalInt64(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

std::optional<double> SqliteStatement::optionalReal(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return real(column);
}

std::optional<QString> SqliteStatement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path)
{
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
    // the same time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // A failed open usually still yields a handle that has to be closed, and its message must
        // be copied before that. Closing a null handle does nothing.
        sqlite3_close_v2(db);
        throw SqliteError(rc, message);
    }
    // Later errors carry the detailed code, so a test for a primary code must mask the low byte:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is SQLITE_BUSY, 5.
    sqlite3_extended_result_codes(db, 1);
    // Another process (the sqlite3 shell, a backup) may hold a lock briefly.
    sqlite3_busy_timeout(db, 10000);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection()
{
    // Statements have to be finalized first: sqlite3_close_v2 keeps a connection alive while any
    // of them remain.
    for (sqlite3_stmt* statement : std::as_const(m_cache))
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

void SqliteConnection::exec(const QString& sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        // SQLite allocated the message, so it is freed here, after the copy and before the throw.
        sqlite3_free(message);
        throw SqliteError(rc, text);
    }
}

SqliteStatement SqliteConnection::prepare(const QString& sql)
{
    const auto it = m_cache.constFind(sql);
    // Handing out a busy statement would rebind or reset it under the loop that is still stepping
    // it.
    if (it != m_cache.cend() && !m_busy.contains(*it)) {
        m_busy.insert(*it);
        return SqliteStatement(this, *it, true);
    }
    sqlite3_stmt* statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
        &statement, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    // The first statement for an SQL text is cached. When a nested use of the same text finds it
    // busy, the second one stays out of the cache and is finalized on release.
    if (it == m_cache.cend()) {
        m_cache.insert(sql, statement);
        m_busy.insert(statement);
        return SqliteStatement(this, statement, true);
    }
    return SqliteStatement(this, statement, false);
}

void SqliteConnection::release(sqlite3_stmt* statement, bool cached)
{
    if (!cached) {
        sqlite3_finalize(statement);
        return;
    }
    // Resetting also ends a read that stopped before its last row, as in queryInt64(), which would
    // otherwise hold its read transaction open. The result repeats an error that step() has
    // already thrown, so it is ignored.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    m_busy.remove(statement);
}

int SqliteConnection::changes() const
{
    return sqlite3_changes(m_db);
}

qint64 SqliteConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

// SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK, including a
// rollback it makes itself after some errors.
bool SqliteConnection::inTransaction() const
{
    return !sqlite3_get_autocommit(m_db);
}

void SqliteConnection::fail(int code) const
{
    // The message belongs to the connection's latest failed call, so call this before any other
    // SQLite call on it.
    throw SqliteError(code, QString::fromUtf8(sqlite3_errmsg(m_db)));
}
