#pragma once

// A thin layer over the SQLite C API: one connection with a cache of prepared
// statements, and a statement handle that binds positional values and reads
// columns. Every failure throws SqliteError with SQLite's message.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class SqliteConnection;

class SqliteStatement {
public:
    SqliteStatement(SqliteConnection* connection, sqlite3_stmt* statement, bool cached);
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    // Positions start at 1.
    SqliteStatement& bind(int position, qint64 value);
    SqliteStatement& bind(int position, int value) { return bind(position, qint64(value)); }
    SqliteStatement& bind(int position, double value);
    SqliteStatement& bind(int position, const QString& value);
    SqliteStatement& bind(int position, const char* value) { return bind(position, QString::fromUtf8(value)); }
    SqliteStatement& bind(int position, const QByteArray& blob);
    SqliteStatement& bind(int position, std::nullptr_t);
    template <typename T>
    SqliteStatement& bind(int position, const std::optional<T>& value)
    {
        return value ? bind(position, *value) : bind(position, nullptr);
    }

    template <typename... Values>
    SqliteStatement& bindAll(const Values&... values)
    {
        int position = 0;
        (bind(++position, values), ...);
        return *this;
    }

    // True while a row is available.
    bool step();
    // Steps to the end; for statements without rows.
    void run();
    // Ready to be bound and run again.
    void reset();

    int columnCount() const;
    // -1 when the result has no such column.
    int columnIndex(const char* name) const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The column's UTF-8 bytes, valid until the next step or column call.
    std::string_view utf8(int column) const;
    QByteArray blob(int column) const;
    std::optional<qint64> optionalInt64(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::optional<QString> optionalText(int column) const;

private:
    SqliteConnection* m_connection;
    sqlite3_stmt* m_statement;
    bool m_cached;
};

class SqliteConnection {
public:
    // Opens (creating when missing) a read-write connection.
    static std::unique_ptr<SqliteConnection> open(const QString& path);
    ~SqliteConnection();

    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs one or more statements without parameters.
    void exec(const QString& sql);
    // A prepared statement from the connection's cache (a fresh one when the
    // cached one is still in use by an enclosing loop).
    SqliteStatement prepare(const QString& sql);

    // Shortcuts for one-statement work.
    template <typename... Values>
    void run(const QString& sql, const Values&... values)
    {
        prepare(sql).bindAll(values...).run();
    }
    template <typename... Values>
    std::optional<qint64> queryInt64(const QString& sql, const Values&... values)
    {
        SqliteStatement statement = prepare(sql);
        statement.bindAll(values...);
        if (!statement.step())
            return std::nullopt;
        return statement.optionalInt64(0);
    }
    template <typename... Values>
    std::optional<QString> queryText(const QString& sql, const Values&... values)
    {
        SqliteStatement statement = prepare(sql);
        statement.bindAll(values...);
        if (!statement.step())
            return std::nullopt;
        return statement.optionalText(0);
    }

    int changes() const;
    qint64 lastInsertRowId() const;
    bool inTransaction() const;
    sqlite3* handle() const { return m_db; }

    [[noreturn]] void fail(int code) const;

private:
    friend class SqliteStatement;
    explicit SqliteConnection(sqlite3* db) : m_db(db) {}
    void release(sqlite3_stmt* statement, bool cached);

    sqlite3* m_db;
    QHash<QString, sqlite3_stmt*> m_cache;
    QSet<sqlite3_stmt*> m_busy;
};
