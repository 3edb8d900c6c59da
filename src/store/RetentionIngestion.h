#pragma once

// The level work of one write transaction: every bucket component and every
// receipt bitmap it touched, read once from the database on first use and
// written back once by flush() before the transaction commits.

#include "model/MetricAggregate.h"
#include "model/RetentionPolicy.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class SqliteConnection;

struct ComponentKey {
    qint64 level = 0;
    qint64 id = 0; // history_series id
    qint64 bucket = 0;
    bool operator==(const ComponentKey&) const = default;
};

inline size_t qHash(const ComponentKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.level, key.id, key.bucket);
}

struct ReceiptKey {
    QString server; // upper-case UUID text
    qint64 day = 0;
    bool operator==(const ReceiptKey&) const = default;
};

inline size_t qHash(const ReceiptKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.server, key.day);
}

struct RetainedSource {
    qint64 timestamp = 0;
    double value = 0;
    bool operator==(const RetainedSource&) const = default;
};

// A bucket's parts: the aggregate imported from the daemon (if any) and the
// local samples that are added to it.
struct RetainedComponents {
    std::optional<MetricAggregate> remote;
    QList<RetainedSource> sources;
    bool operator==(const RetainedComponents&) const = default;
};

struct PendingComponent {
    RetainedComponents value;
    qint64 frontier = 0;
};

class RetentionIngestion {
public:
    QHash<ComponentKey, PendingComponent> components;
    QHash<ReceiptKey, QByteArray> receipts;

    // Writes every component (rebuilding its level row) and every receipt.
    void flush(SqliteConnection& connection) const;

    // The stored policy, read once per transaction.
    const std::optional<RetentionPolicy>& policy(SqliteConnection& connection);
    // history_series ids known to exist in this transaction.
    QHash<QPair<QString, QString>, qint64> seriesIds;

private:
    std::optional<std::optional<RetentionPolicy>> m_policy;
};

namespace receipts {

constexpr int bitmapBytes = 10800; // one bit per second of a UTC day

bool isSet(const QByteArray& bitmap, qint64 offset);
void set(QByteArray& bitmap, qint64 offset);

} // namespace receipts

namespace components {

// Payload layout before compression, little-endian: remote count (u64), then
// with a remote count average, low, high (f64 each), then per source
// timestamp (u64) and value (f64).
QByteArray encode(const RetainedComponents& value);
// Throws RetentionError for any other layout.
RetainedComponents decode(const QByteArray& bytes);

// The level row of a bucket from its parts; absent with neither part.
std::optional<MetricAggregate> fold(const RetainedComponents& value);

} // namespace components
