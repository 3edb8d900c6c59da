#pragma once

// The retained metric values of one server's raw samples, read straight from
// their rows: for every row the same keys and values that
// ServerStats::retainedMetrics gives for the sample read back, without
// building the samples (no identities, dates, disk or text fields). The
// roll-up and the chart's not-yet-rolled-up part read raw rows this way,
// so their cost stays close to a plain scan of the rows.

#include "store/StatsStore.h"

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class RawMetricReader {
public:
    using Visit = std::function<void(qint64 ts, const StatsStore::MetricValues& values)>;

    RawMetricReader(SqliteConnection& db, const QString& server);
    const QString& server() const { return m_server; }

    // Every raw row of the server with ts in [from, to], ascending.
    void read(qint64 from, qint64 to, const Visit& visit);
    // Whether the row being visited is one of the collector daemon's samples.
    bool fromCollector() const { return m_fromCollector; }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    struct QStringHash {
        size_t operator()(const QString& text) const { return qHash(text); }
    };
    // The keys of a disk (total, used, available, percent) or a container
    // (cpu, memory), numbered from firstId.
    template <int N>
    struct Keys {
        std::array<QString, N> keys;
        int firstId = 0;
    };
    using Keys4 = Keys<4>;
    using Keys2 = Keys<2>;

    const Keys4& diskKeys(std::string_view mount);
    const Keys2& containerKeys(const QString& name);
    void addContainers(const SqliteStatement& row, int payloadColumn, int jsonColumn);
    void addCustom(const SqliteStatement& row, int column);
    // Appends, or replaces the value of a key already in the row.
    void put(const QString* key, double value, int keyId, qsizetype uniqueUpTo);

    SqliteConnection& m_db;
    QString m_server;
    StatsStore::MetricValues m_values;
    bool m_fromCollector = false;
    // Keys made for the current row only (custom command results).
    QList<QString> m_rowKeys;
    int m_nextKeyId = 11; // after the fixed keys
    // Node-based maps: the row's values point at their keys.
    std::unordered_map<std::string, Keys4, Hash, std::equal_to<>> m_diskKeys;
    std::unordered_map<QString, Keys2, QStringHash> m_containerKeys;
};
