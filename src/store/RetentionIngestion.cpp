/*
 * Gathers metric values in memory and writes them to the history tables in one go. A pending
 * bucket holds its values either as separate sources or as one running aggregate, and flush()
 * stores each form in its own way, then moves the series' last days forward and saves the receipt
 * bitmaps. The policy and the series of a server are loaded on first use and kept for later calls.
 * The helpers below handle the bitmaps, one bit per offset, and the binary form of the separate
 * sources.
 */
#include "store/RetentionIngestion.h"

#include "store/Compression.h"
#include "store/RetentionLevels.h"
#include "store/StatsStore.h"
#include "store/StoreError.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

// A value before the frontier is ignored and does not mark the bucket as changed. Otherwise a
// bucket that has parts takes the value as one more source, an open bucket with neither parts nor
// row starts its parts, and the rest fold the value into the row. A bucket that already has a row
// thus stays a row, even when open.
void PendingBucket::add(qint64 t, double value, bool open)
{
    if (t < frontier)
        return;
    changed = true;
    if (parts) {
        parts->sources.append(RetainedSource { t, value });
        return;
    }
    if (!row && open) {
        parts = RetainedComponents { std::nullopt, { RetainedSource { t, value } } };
        return;
    }
    components::add(row, value);
}

// Only reads the buckets and receipts; it neither clears them nor resets their changed flags. It
// begins no transaction itself, so a caller that needs all the writes to succeed or fail together
// must hold one.
void RetentionIngestion::flush(SqliteConnection& db)
{
    QHash<QString, QHash<qint64, qint64>> newestDay; // server -> series id -> day
    // Remembers the newest day written per series, so that a series with many buckets needs a
    // single update of last_day further down.
    auto written = [&](const ComponentKey& key, const PendingBucket& bucket) {
        qint64& day = newestDay[bucket.server][key.id];
        day = std::max(day, retention::alignDown(key.bucket, retention::day));
    };
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it) {
        if (it->changed && it->parts) {
            StatsStore::writeComponent(*it->parts, it.key().level, it.key().id, it.key().bucket, it->frontier, db);
            written(it.key(), *it);
        }
    }
    for (const qint64 level : retention::levels()) {
        // One statement per level, bound again for every row.
        std::optional<SqliteStatement> insert;
        for (auto it = buckets.cbegin(); it != buckets.cend(); ++it) {
            const PendingBucket& bucket = it.value();
            const ComponentKey& key = it.key();
            // Buckets with parts were written by the loop above; here only changed rows of the
            // current level remain.
            if (!bucket.changed || bucket.parts || !bucket.row || key.level != level)
                continue;
            if (!insert) {
                // The stored row is replaced as a whole, not added to, so the bucket's aggregate
                // must already include what the table held.
                insert.emplace(db.prepare(QStringLiteral("INSERT OR REPLACE INTO ") + retention::tableOf(level)
                    + QStringLiteral("(series_id,ts,average,low,high,count,remote) VALUES(?,?,?,?,?,?,?)")));
            }
            const MetricAggregate& a = *bucket.row;
            // The average is held between low and high, as rounding may have pushed it slightly
            // outside.
            insert->bindAll(key.id, key.bucket, std::min(std::max(a.average, a.low), a.high), a.low, a.high, a.count,
                retention::encodeFrontier(bucket.frontier, key.bucket, key.level));
            insert->run();
            // SQLite takes new bindings only after a reset, so the shared statement needs one
            // before the next row.
            insert->reset();
            written(key, bucket);
        }
    }
    for (auto server = newestDay.cbegin(); server != newestDay.cend(); ++server) {
        // The condition lets last_day move forward only: values arriving late for an older day
        // leave it as it is.
        for (auto it = server->cbegin(); it != server->cend(); ++it)
            db.run(QStringLiteral("UPDATE history_series SET last_day=? WHERE id=? AND last_day<?"), it.value(), it.key(),
                it.value());
    }
    for (auto it = receipts.cbegin(); it != receipts.cend(); ++it) {
        // Replaces the stored bitmap of that server and day, so the one in memory must be complete
        // and not just hold the new bits.
        db.run(QStringLiteral("INSERT OR REPLACE INTO history_receipts(server_id,day,bits) VALUES(?,?,?)"),
            it.key().server, it.key().day, compression::deflateRaw(it.value(), compression::Level::fast));
    }
}

const std::optional<RetentionPolicy>& RetentionIngestion::policy(SqliteConnection& db)
{
    // Loaded is kept apart from present: when the database has no policy, that answer is
    // remembered too and not asked for again.
    if (!m_policy)
        m_policy = StatsStore::loadRetentionPolicy(db);
    return *m_policy;
}

// Loads the server's series on the first call. The reference must not be used after forgetSeries()
// for the same server.
series::ServerSeries& RetentionIngestion::seriesOf(const QString& server, SqliteConnection& db)
{
    auto it = m_series.find(server);
    if (it == m_series.end())
        it = m_series.insert(server, series::ServerSeries::load(server, db));
    return *it;
}

// Makes the next seriesOf() for this server load from the database again.
void RetentionIngestion::forgetSeries(const QString& server)
{
    m_series.remove(server);
}

namespace receipts {

// Bits count from the lowest of each byte: offset 10 is byte 1, bit 2. An offset outside the
// bitmap reads as not set.
bool isSet(const QByteArray& bitmap, qint64 offset)
{
    const qint64 byte = offset / 8;
    if (offset < 0 || byte >= bitmap.size())
        return false;
    return (quint8(bitmap[byte]) >> (offset % 8)) & 1;
}

void set(QByteArray& bitmap, qint64 offset)
{
    const qint64 byte = offset / 8;
    // The sign is tested as well because division rounds toward zero: -3 / 8 is 0 and would pass
    // as the first byte. The bitmap is never enlarged, so it must have its full size beforehand.
    if (offset < 0 || byte >= bitmap.size())
        return;
    bitmap[byte] = char(quint8(bitmap[byte]) | (1u << (offset % 8)));
}

// Looks at [from, to), cut to the bitmap, and takes whole bytes where it can: for 5 to 20 it tests
// bits 5 to 7 one by one, byte 1 at once, then bits 16 to 19.
bool anySet(const QByteArray& bitmap, qint64 from, qint64 to)
{
    from = std::max<qint64>(from, 0);
    to = std::min<qint64>(to, qint64(bitmap.size()) * 8);
    for (qint64 offset = from; offset < to;) {
        if (offset % 8 == 0 && offset + 8 <= to) {
            if (bitmap[offset / 8] != 0)
                return true;
            offset += 8;
            continue;
        }
        if (isSet(bitmap, offset))
            return true;
        ++offset;
    }
    return false;
}

std::optional<qint64> firstSet(const QByteArray& bitmap, qint64 from, qint64 to)
{
    from = std::max<qint64>(from, 0);
    to = std::min<qint64>(to, qint64(bitmap.size()) * 8);
    for (qint64 offset = from; offset < to;) {
        // Only an empty byte can be skipped whole; one with a bit set is walked bit by bit to find
        // the exact offset.
        if (offset % 8 == 0 && offset + 8 <= to && bitmap[offset / 8] == 0) {
            offset += 8;
            continue;
        }
        if (isSet(bitmap, offset))
            return offset;
        ++offset;
    }
    return std::nullopt;
}

} // namespace receipts

namespace components {

namespace {

// The byte order is fixed, so the stored form does not depend on the machine.
void appendU64(QByteArray& out, quint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

void appendF64(QByteArray& out, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    appendU64(out, bits);
}

// Does not check the size: the caller makes sure that 8 bytes follow the offset.
quint64 readU64(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<quint64>(bytes.constData() + offset);
}

double readF64(const QByteArray& bytes, qsizetype offset)
{
    const quint64 bits = readU64(bytes, offset);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// Counts and timestamps are never negative; a field with the top bit set
// cannot be one of ours.
qint64 readCount(const QByteArray& bytes, qsizetype offset)
{
    const quint64 value = readU64(bytes, offset);
    if (value > quint64(std::numeric_limits<qint64>::max()))
        throw RetentionError();
    return qint64(value);
}

} // namespace

// Writes the remote count, then average, low and high only if that count is above 0, then 16 bytes
// per source. Two sources take 8 + 32 = 40 bytes without a remote part and 32 + 32 = 64 with one.
QByteArray encode(const RetainedComponents& value)
{
    QByteArray out;
    out.reserve(32 + value.sources.size() * 16);
    if (value.remote && value.remote->count > 0) {
        appendU64(out, quint64(value.remote->count));
        appendF64(out, value.remote->average);
        appendF64(out, value.remote->low);
        appendF64(out, value.remote->high);
    } else {
        appendU64(out, 0);
    }
    for (const RetainedSource& source : value.sources) {
        // A negative timestamp is stored as 0, since decode() rejects values with the top bit set.
        appendU64(out, quint64(std::max<qint64>(0, source.timestamp)));
        appendF64(out, source.value);
    }
    return out;
}

RetainedComponents decode(const QByteArray& bytes)
{
    if (bytes.size() < 8 || bytes.size() % 8 != 0)
        throw RetentionError();
    RetainedComponents value;
    qsizetype offset = 8;
    const qint64 remoteCount = readCount(bytes, 0);
    if (remoteCount != 0) {
        if (bytes.size() < 32)
            throw RetentionError();
        value.remote = MetricAggregate { readF64(bytes, 8), readF64(bytes, 16), readF64(bytes, 24), remoteCount };
        offset = 32;
    }
    // The rest must be whole sources: with a count of 0, 40 bytes leave 32 and give two, while 48
    // leave 40 and throw.
    if ((bytes.size() - offset) % 16 != 0)
        throw RetentionError();
    value.sources.reserve((bytes.size() - offset) / 16);
    for (; offset < bytes.size(); offset += 16)
        value.sources.append(RetainedSource { readCount(bytes, offset), readF64(bytes, offset + 8) });
    return value;
}

void add(std::optional<MetricAggregate>& aggregate, double v)
{
    if (!aggregate) {
        aggregate = MetricAggregate { v, v, v, 1 };
        return;
    }
    const qint64 n = aggregate->count + 1;
    aggregate->high = std::max(aggregate->high, v);
    aggregate->low = std::min(aggregate->low, v);
    // The old average is weighted with the old count, so the count is updated last: average 10
    // over 3 values and a new 20 give (30 + 20) / 4 = 12.5.
    const double mean = (aggregate->average * double(aggregate->count) + v) / double(n);
    aggregate->average = std::min(std::max(mean, aggregate->low), aggregate->high);
    aggregate->count = n;
}

// Starts from a copy of the remote aggregate and adds the sources to it; with neither, the result
// is empty.
std::optional<MetricAggregate> fold(const RetainedComponents& value)
{
    std::optional<MetricAggregate> aggregate = value.remote;
    for (const RetainedSource& source : value.sources)
        add(aggregate, source.value);
    // Needed for a remote part without sources, whose average has not gone through the limits in
    // add().
    if (aggregate)
        aggregate->average = std::min(std::max(aggregate->average, aggregate->low), aggregate->high);
    return aggregate;
}

} // namespace components
