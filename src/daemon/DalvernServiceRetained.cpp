// The daemon service's retained history pages and retention policy delivery.
//
// A page is one read transaction of the daemon's change log, printed as a
// header row and up to `limit` records in strictly increasing (change id,
// series id) order. The header and the order of the keys are the page's
// structure: a fault there rejects the whole page. A record whose content is
// unusable (level, bucket, numbers, count, metric text) is only skipped and
// counted: its key still moves the cursor, so one bad row never stops a
// server's sync for good.

#include "daemon/DalvernService.h"

#include "model/Numbers.h"
#include "model/PlausibleFigures.h"
#include "model/RetainedMetric.h"
#include "model/WholeNumber.h"
#include "ssh/SSHService.h"

#include <QStringDecoder>

#include <algorithm>

using numbers::wholeNumber;

namespace {

constexpr double bandTolerance = 1e-9;

// Compares code units, so digits of other scripts don't pass, as QChar::isDigit would let them.
bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool isGeneration(const QString& text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), isHexDigit);
}

// Turns the hex column back into the metric name, "637075" into "cpu". The query sends the name as
// hex so that a bar or line break in it can't split the record. Nothing is returned for text that
// isn't whole bytes of hex, isn't valid UTF-8 or decodes to an empty name.
std::optional<QString> decodedMetric(const QString& hex)
{
    // fromHex passes over characters that aren't hex digits, so without this check a damaged name
    // would turn into a different one.
    if (hex.isEmpty() || hex.size() % 2 != 0 || !std::all_of(hex.begin(), hex.end(), isHexDigit))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy result; storing it as a QString runs the decoding, which has to
    // happen before hasError is asked.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

// Splits at "|" into at most three pieces, empty pieces dropped (they take no
// split): "1||2|a|b" gives "1", "2" and "a|b".
QStringList keyAndRest(const QString& line)
{
    QStringList pieces;
    qsizetype at = 0;
    while (pieces.size() < 2) {
        while (at < line.size() && line[at] == QLatin1Char('|'))
            ++at;
        if (at == line.size())
            return pieces;
        const qsizetype end = line.indexOf(QLatin1Char('|'), at);
        pieces.append(line.mid(at, end < 0 ? -1 : end - at));
        if (end < 0)
            return pieces;
        // Left on the bar itself: the skip at the top of the loop, or the one after it, moves
        // past.
        at = end;
    }
    while (at < line.size() && line[at] == QLatin1Char('|'))
        ++at;
    // "7|3|" ends with the two keys alone, which parseRetainedPage counts as a skipped record
    // instead of refusing the page.
    if (at < line.size())
        pieces.append(line.mid(at));
    return pieces;
}

DalvernError invalidPage()
{
    return DalvernError::queryFailed(QStringLiteral("Invalid retained history page"));
}

DalvernError invalidRecord()
{
    return DalvernError::queryFailed(QStringLiteral("Invalid retained history record"));
}

} // namespace

// --- Retained pages ----------------------------------------------------------

QString DalvernService::retainedPageCommand(const std::optional<QString>& generation, qint64 changeId,
    qint64 seriesId, int limit) const
{
    const int pageLimit = std::clamp(limit, 1, retainedPageLimit);
    const QString sent = generation.value_or(QString());
    if (!sent.isEmpty() && !isGeneration(sent))
        throw DalvernError::queryFailed(QStringLiteral("Invalid history generation"));
    // A position counts only together with its generation, so without one the page starts at 0, as
    // it does for negative ids.
    const qint64 rev = sent.isEmpty() || changeId < 1 ? 0 : changeId;
    const qint64 sid = sent.isEmpty() || seriesId < 1 ? 0 : seriesId;
    // The transaction makes the header and the records one snapshot. SQLite compares the
    // generation itself, and a mismatch starts the page from 0. `page` begins with the position's
    // own change, which may be half read, and takes one change more than the limit to make up for
    // it. The outer WHERE then drops what was already read: from (7, 3) it keeps (7, 4) and (8, 1)
    // but not (7, 3).
    return QStringLiteral("sqlite3 -bail -cmd '.timeout 5000' -separator '|' ") + dbPath
        + QStringLiteral("   \"BEGIN; SELECT 'G',value,(SELECT value FROM meta WHERE key='retention_cursor') FROM meta"
                         " WHERE key='retention_generation';    WITH position AS (SELECT CASE WHEN (SELECT value FROM"
                         " meta WHERE key='retention_generation')='")
        + sent + QStringLiteral("' THEN ") + QString::number(rev)
        + QStringLiteral(" ELSE 0 END AS rev,    CASE WHEN (SELECT value FROM meta WHERE key='retention_generation')='")
        + sent + QStringLiteral("' THEN ") + QString::number(sid)
        + QStringLiteral(" ELSE 0 END AS sid),    page AS (SELECT * FROM retained_changes WHERE change_id >= (SELECT"
                         " rev FROM position) ORDER BY change_id LIMIT ")
        + QString::number(pageLimit + 1)
        + QStringLiteral("),    records AS (SELECT p.change_id,r.series_id,p.level,p.ts,s.metric,r.average,r.low,"
                         "r.high,r.sample_count    FROM page p JOIN retained_5m r ON p.level=300 AND r.ts=p.ts JOIN"
                         " retention_series s ON s.id=r.series_id    UNION ALL SELECT p.change_id,r.series_id,p.level,"
                         "p.ts,s.metric,r.average,r.low,r.high,r.sample_count    FROM page p JOIN retained_hourly r ON"
                         " p.level=3600 AND r.ts=p.ts JOIN retention_series s ON s.id=r.series_id    UNION ALL SELECT"
                         " p.change_id,r.series_id,p.level,p.ts,s.metric,r.average,r.low,r.high,r.sample_count    FROM"
                         " page p JOIN retained_daily r ON p.level=86400 AND r.ts=p.ts JOIN retention_series s ON"
                         " s.id=r.series_id)    SELECT change_id,series_id,level,ts,hex(metric),average,low,high,"
                         "sample_count FROM records    WHERE change_id > (SELECT rev FROM position) OR series_id >"
                         " (SELECT sid FROM position)    ORDER BY change_id,series_id LIMIT ")
        + QString::number(pageLimit) + QStringLiteral("; COMMIT;\"");
}

// Reads level, bucket second, hex name, average, low, high and count, and returns nothing if one
// of them is unusable. An average outside low and high isn't refused here; parseRetainedPage does
// that.
std::optional<RetainedMetric> DalvernService::parseRetainedMetric(const QString& line)
{
    // Empty pieces are kept, so a missing value can't shift the later ones into its place.
    const QStringList pieces = line.split(QLatin1Char('|'));
    if (pieces.size() != 7)
        return std::nullopt;
    const std::optional<qint64> level = wholeNumber(pieces[0]);
    if (!level || (*level != 300 && *level != 3600 && *level != 86400))
        return std::nullopt;
    const std::optional<qint64> ts = wholeNumber(pieces[1]);
    // A bucket starts on a multiple of its level: at 3600, 7200 passes and 7260 doesn't. The level
    // check above also keeps the divisor from being zero.
    if (!ts || *ts % *level != 0)
        return std::nullopt;
    const std::optional<double> average = numbers::parseDouble(QStringView(pieces[3]));
    const std::optional<double> low = numbers::parseDouble(QStringView(pieces[4]));
    const std::optional<double> high = numbers::parseDouble(QStringView(pieces[5]));
    if (!average || !low || !high || *high < *low)
        return std::nullopt;
    const std::optional<qint64> count = wholeNumber(pieces[6]);
    if (!count || *count <= 0)
        return std::nullopt;
    const std::optional<QString> key = decodedMetric(pieces[2]);
    if (!key)
        return std::nullopt;
    RetainedMetric metric;
    metric.level = *level;
    metric.timestamp = *ts;
    metric.key = boundedMetricKey(*key);
    metric.aggregate = MetricAggregate { *average, *low, *high, plausible::sampleCount(*count, *level) };
    return metric;
}

// Takes lines without the two key columns, and drops unusable ones without counting them.
QList<RetainedMetric> DalvernService::parseRetainedMetrics(const QString& text)
{
    QList<RetainedMetric> metrics;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (std::optional<RetainedMetric> metric = parseRetainedMetric(line))
            metrics.append(std::move(*metric));
    }
    return metrics;
}

// Must get the same generation, ids and limit as retainedPageCommand did: the page's length and
// the order of its first key are judged against them.
RetainedHistoryPage DalvernService::parseRetainedPage(const QString& output, const std::optional<QString>& generation,
    qint64 changeId, qint64 seriesId, int limit)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        throw invalidPage();
    const QStringList header = lines.first().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // A missing retention cursor prints as an empty column, which the split drops, so the header
    // falls short of three pieces and the page is refused.
    if (header.size() != 3 || header[0] != QLatin1String("G") || !isGeneration(header[1]))
        throw invalidPage();
    const std::optional<qint64> daemonCursor = wholeNumber(header[2]);
    if (!daemonCursor || *daemonCursor < -1)
        throw invalidPage();
    // Clamped as in the command, plus one for the header: a limit of 0 counts as 1 and allows two
    // lines.
    if (lines.size() > qsizetype(std::clamp(limit, 1, retainedPageLimit)) + 1)
        throw invalidPage();

    const QString& daemonGeneration = header[1];
    const bool resumes = generation && *generation == daemonGeneration;
    // The query starts over from 0 when the generation differs; checking against the old position
    // would then refuse the first low keys.
    qint64 lastChange = resumes ? changeId : 0;
    qint64 lastSeries = resumes ? seriesId : 0;

    RetainedHistoryPage result;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList pieces = keyAndRest(lines[i]);
        if (pieces.size() < 2)
            throw invalidRecord();
        const std::optional<qint64> change = wholeNumber(pieces[0]);
        const std::optional<qint64> series = wholeNumber(pieces[1]);
        if (!change || !series || *series < 1)
            throw invalidRecord();
        // After (7, 3), the keys (7, 4) and (8, 1) pass, while a repeated (7, 3) or an earlier (6,
        // 9) rejects the page.
        if (*change < lastChange || (*change == lastChange && *series <= lastSeries))
            throw invalidRecord();
        // Has to come before the content check, whose `continue` would otherwise leave the cursor
        // behind a skipped record.
        lastChange = *change;
        lastSeries = *series;

        std::optional<RetainedMetric> metric;
        if (pieces.size() == 3)
            metric = parseRetainedMetric(pieces[2]);
        if (!metric || metric->aggregate.average < metric->aggregate.low - bandTolerance
            || metric->aggregate.average > metric->aggregate.high + bandTolerance) {
            ++result.skipped;
            continue;
        }
        // The same value for the whole page: the daemon's cursor from the header, read in the same
        // transaction as the records.
        metric->sourceThrough = *daemonCursor;
        // The figures a server can have, as the live parser reads them.
        metric->aggregate = plausible::aggregate(metric->key, metric->aggregate);
        result.page.metrics.append(std::move(*metric));
        // Kept in step with `metrics`, one position for each kept record. It lies just before the
        // record, so that resuming there reads it again: (7, 3) gets (7, 2). Series ids start at
        // 1, so this never falls below 0.
        result.page.positions.append(RetainedSyncCursor { daemonGeneration, *change, *series - 1 });
    }
    // The last key read, even if its record was skipped. With no records it is the starting
    // position, or 0 in the daemon's generation when that has changed.
    result.page.cursor = RetainedSyncCursor { daemonGeneration, lastChange, lastSeries };
    return result;
}

// The arguments are taken by value because the coroutine needs them again after the wait, when the
// caller's own may be gone.
QCoro::Task<RetainedHistoryPage> DalvernService::fetchRetainedHistoryPage(Server server,
    std::optional<QString> generation, qint64 changeId, qint64 seriesId, int limit) const
{
    const QString command = retainedPageCommand(generation, changeId, seriesId, limit);
    const QString output = co_await runner(command, server, readTimeout, std::nullopt, SSHService::defaultOutputLimit);
    co_return parseRetainedPage(output, generation, changeId, seriesId, limit);
}

// --- Retention policy ----------------------------------------------------------

QString DalvernService::retentionPolicyCommand(const RetentionPolicy& policy, qint64 revision) const
{
    // Only a daemon of this account: another account's script is never run.
    return QStringLiteral("if ! [ -O ") + remoteDir + QStringLiteral(" ] || ! [ -O ") + remoteDir
        + QStringLiteral("/retention.sh ]; then echo \"dalvern: installed by another account (") + ownerNameCommand(remoteDir)
        + QStringLiteral(")\" >&2; exit 4; fi; sh ") + remoteDir + QStringLiteral("/retention.sh --apply ")
        + QString::number(policy.fullDays) + QLatin1Char(' ') + QString::number(policy.fiveMinuteDays)
        + QLatin1Char(' ') + QString::number(policy.hourlyDays) + QLatin1Char(' ')
        + QString::number(policy.dailyDays.value_or(0)) + QLatin1Char(' ') + QString::number(revision)
        + QStringLiteral(" && (nohup sh ") + remoteDir
        + QStringLiteral("/retention.sh > /dev/null 2>&1 < /dev/null &)");
}

// Passes no time limit where the page fetch passes readTimeout.
QCoro::Task<> DalvernService::sendRetentionPolicy(RetentionPolicy policy, qint64 revision, Server server) const
{
    const QString command = retentionPolicyCommand(policy, revision);
    co_await runner(command, std::move(server), std::nullopt, std::nullopt, SSHService::defaultOutputLimit);
}

namespace {

// Made outside the coroutine: GCC mishandles a capturing temporary in a
// coroutine's frame.
RetentionPolicyDelivery::Operation sending(const DalvernService* service, const RetentionPolicy& policy,
    qint64 revision, const Server& server)
{
    // Policy and server are copied since the operation may wait in the queue. The service is only
    // pointed to, so it must outlive the delivery.
    return [service, policy, revision, server]() { return service->sendRetentionPolicy(policy, revision, server); };
}

} // namespace

QCoro::Task<> DalvernService::pushRetentionPolicy(RetentionPolicy policy, qint64 revision, Server server) const
{
    // Checked before queueing: deliver announces the revision at once, and an invalid policy would
    // thereby cause older valid ones still waiting to be dropped.
    if (!policy.isValid())
        throw DalvernError::queryFailed(QStringLiteral("Invalid history retention policy"));
    const QUuid serverId = server.id;
    RetentionPolicyDelivery::Operation operation = sending(this, policy, revision, server);
    // Returning without an error doesn't prove that the policy was sent: revision 5 is dropped
    // quietly if 6 is announced before its turn.
    co_await delivery->deliver(serverId, revision, std::move(operation));
}
