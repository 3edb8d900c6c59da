#pragma once

// Shared pieces of the history store tests: a store on a temporary file with
// a clock the test sets, sample builders, the sqlite3 command line, and
// samples ingested and level rows read back directly.

#include "store/StatsStore.h"

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace storetest {

class ManualClock {
public:
    explicit ManualClock(double start) : m_now(start) {}
    double now() const { return m_now.load(); }
    void set(double seconds) { m_now.store(seconds); }
    StatsStore::Clock function() { return [this] { return now(); }; }

private:
    std::atomic<double> m_now;
};

// 2026-03-02 00:00:00 UTC, a day start.
constexpr qint64 baseDay = 1772409600;
constexpr qint64 day = 86400;

struct TempStore {
    explicit TempStore(double now = double(baseDay) + 86400 * 2);
    ~TempStore();
    // Closes the store (flushing it) and opens it again on the same file.
    void reopen();

    QTemporaryDir dir;
    QString path;
    ManualClock clock;
    std::optional<qint64> capacity = qint64(1) << 40;
    std::unique_ptr<StatsStore> store;
};

// A database as an earlier version (migrations 1 to 4) left it, with one
// snapshot row holding volumes and a stopped container.
extern const char* const earlierVersionScript;

QDateTime at(qint64 seconds);
// A realistic live sample: 8 cores, the given disks, containers and volumes.
ServerStats sample(const QUuid& server, qint64 ts, int disks = 2, int containers = 3, int volumes = 1);
// A sample with only a CPU figure: no disks, containers or volumes.
ServerStats cpuSample(const QUuid& server, qint64 ts, double cpu);

// Runs the sqlite3 shell on the file with `script` as its input; returns its
// standard output (fails the test on a non-zero exit).
QString sqliteShell(const QString& path, const QString& script);
// One integer from a query through the store's own reader.
qint64 queryInt(StatsStore& store, const QString& sql);

// Ingests the samples in one write transaction, folding them into the levels.
void ingest(StatsStore& store, const QList<ServerStats>& samples);

// A row of one of the averaged levels.
struct LevelRow {
    double average = 0, low = 0, high = 0;
    qint64 count = 0, remote = 0;
    bool operator==(const LevelRow&) const = default;
};
std::ostream& operator<<(std::ostream& out, const LevelRow& row);
// The level's row for the server's metric in the bucket starting at `bucket`.
std::optional<LevelRow> levelRow(StatsStore& store, qint64 level, const QUuid& server, const QString& metric,
    qint64 bucket);

} // namespace storetest
