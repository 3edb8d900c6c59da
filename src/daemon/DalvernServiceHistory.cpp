// The daemon service's reads of raw samples and deployment records: one
// sqlite3 run per page, inside one read transaction, that prints its section
// markers as rows. A busy database (waited for up to 5 s) or any other SQL
// error fails the whole command, so a half-read page never passes for a
// complete one; rows are turned into the application's samples and events.
// The answer is the server's: a page longer than asked is refused, rows
// dated before the second asked from or more than a day ahead of the local
// clock are refused and counted, figures,
// texts and each second's disks and containers are limited as the live
// parser limits them (model/PlausibleFigures.h, model/SampleLimits.h), and
// the parse runs on a worker thread.

#include "daemon/DalvernService.h"

#include "daemon/Blanks.h"
#include "model/BoundedText.h"
#include "model/Numbers.h"
#include "model/PlausibleFigures.h"
#include "model/SampleLimits.h"
#include "model/SizeText.h"
#include "model/TerminalText.h"
#include "model/WholeNumber.h"
#include "ssh/SSHService.h"

#include <QCoroFuture>
#include <QException>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>
#include <QSet>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

using daemon_text::sectionOf;
using daemon_text::trimmedBlanks;
using numbers::wholeNumber;

namespace {

constexpr double bytesPerMB = 1024.0 * 1024.0;
constexpr double bytesPerGB = 1024.0 * 1024.0 * 1024.0;

// Whole seconds, truncated toward zero.
qint64 unixSeconds(const QDateTime& date)
{
    return date.toMSecsSinceEpoch() / 1000;
}

QString condition(const std::optional<QDateTime>& since, const QString& column)
{
    QString text = QStringLiteral("WHERE 1=1");
    if (since)
        text += QStringLiteral(" AND ") + column + QStringLiteral(" >= ") + QString::number(unixSeconds(*since));
    return text;
}

std::optional<double> number(QStringView piece)
{
    return numbers::parseDouble(piece);
}

double numberOrZero(QStringView piece)
{
    return number(piece).value_or(0.0);
}

// A row dated after this is refused: it would stop the import's cursor
// far in the future.
qint64 latestAcceptedSecond(const QDateTime& now)
{
    return unixSeconds(now) + DalvernService::maxClockLead;
}

qsizetype nonBlankLineCount(QStringView section)
{
    qsizetype count = 0;
    for (QStringView line : section.tokenize(QLatin1Char('\n')))
        if (std::any_of(line.begin(), line.end(), [](QChar c) { return !daemon_text::isBlank(c); }))
            ++count;
    return count;
}

void refuseLongPage(qsizetype rows, int limit)
{
    if (rows > limit)
        throw DalvernError::queryFailed(
            QStringLiteral("The daemon answered %1 rows, more than the %2 asked").arg(rows).arg(limit));
}

// A page is read in views of its answer: no copy of a section, a line or a
// piece, only of the names kept.

QList<QStringView> nonBlankLines(QStringView section)
{
    QList<QStringView> lines;
    for (QStringView line : section.tokenize(QLatin1Char('\n'))) {
        if (!trimmedBlanks(line).isEmpty())
            lines.append(line);
    }
    return lines;
}

using Pieces = QVarLengthArray<QStringView, 16>;

Pieces piecesOf(QStringView line)
{
    Pieces pieces;
    for (QStringView piece : line.tokenize(QLatin1Char('|')))
        pieces.append(piece);
    return pieces;
}

// One copy of each name a page repeats (a container's or disk's in every
// second): the page's samples share it instead of holding one each.
class Names {
public:
    QString operator()(QStringView text)
    {
        const auto found = m_names.constFind(text);
        if (found != m_names.constEnd())
            return *found;
        const QString name = text.toString();
        m_names.insert(text, name);
        return name;
    }

private:
    // The keys view the page's answer, which outlives the parse.
    QHash<QStringView, QString> m_names;
};

// Rows of one section keyed by whole second; rows with fewer pieces than
// needed or without a whole-second first piece are skipped.
template <typename Row, typename Make>
QHash<qint64, QList<Row>> rowsBySecond(QStringView section, qsizetype minimumPieces, Make make)
{
    QHash<qint64, QList<Row>> rows;
    Names names;
    for (QStringView line : section.tokenize(QLatin1Char('\n'))) {
        const Pieces pieces = piecesOf(line);
        if (pieces.size() < minimumPieces)
            continue;
        const std::optional<qint64> second = wholeNumber(pieces[0]);
        if (!second)
            continue;
        rows[*second].append(make(pieces, names));
    }
    return rows;
}

DockerContainer containerOf(const Pieces& pieces, Names& names)
{
    DockerContainer container;
    container.id = names(boundedView(pieces[1], text_bounds::nameLength));
    container.name = container.id;
    const bool up = trimmedBlanks(pieces[5]) == QLatin1String("1");
    container.status = up ? QStringLiteral("Up") : QStringLiteral("Exited");
    container.state = up ? ContainerState::running : ContainerState::exited;
    container.cpuPercent = numberOrZero(pieces[2]) / 100.0;
    container.memoryUsageMB = numberOrZero(pieces[3]) / bytesPerMB;
    return container;
}

DiskStats diskOf(const QString& filesystem, const QString& mountPoint, double total, double used)
{
    DiskStats disk;
    disk.filesystem = filesystem;
    disk.mountPoint = mountPoint;
    disk.totalGB = total / bytesPerGB;
    disk.usedGB = used / bytesPerGB;
    disk.availableGB = (total - used) / bytesPerGB;
    disk.usagePercent = total > 0 ? used / total * 100.0 : 0.0;
    return disk;
}

// Each second's disks and containers as one sample keeps them, with the
// live parser's limits: one disk per mount point (the last row winning, as
// mount points cut to their bound may meet), the first maxDisks mount points,
// and at most maxContainers containers, running ones first. The container
// counts cover every row. Returns the seconds that passed a limit.
QSet<qint64> keepSampleLimits(QHash<qint64, QList<DiskStats>>& disksBySecond,
    QHash<qint64, QList<DockerContainer>>& containerRows, QHash<qint64, DockerStats>& dockerBySecond)
{
    QSet<qint64> capped;
    for (auto disks = disksBySecond.begin(); disks != disksBySecond.end(); ++disks) {
        qsizetype mountPoints = 0;
        *disks = sample_limits::keptDisks(std::move(*disks), mountPoints);
        if (mountPoints > sample_limits::maxDisks)
            capped.insert(disks.key());
    }
    for (auto rows = containerRows.begin(); rows != containerRows.end(); ++rows) {
        DockerStats& docker = dockerBySecond[rows.key()];
        for (const DockerContainer& container : std::as_const(*rows)) {
            if (container.state == ContainerState::running)
                ++docker.totalRunning;
            else
                ++docker.totalStopped;
        }
        if (rows->size() > sample_limits::maxContainers)
            capped.insert(rows.key());
        docker.containers = sample_limits::keptContainers(std::exchange(*rows, {}),
            [](const DockerContainer& container) { return container.state == ContainerState::running; });
    }
    return capped;
}

// Texts each cut to `bound`, at most maxEventNames of them; `cut` is set
// when there were more.
QStringList stringArray(const QString& piece, qsizetype bound, bool& cut)
{
    const QJsonDocument document = QJsonDocument::fromJson(piece.toUtf8());
    if (!document.isArray())
        return {};
    const QJsonArray array = document.array();
    QStringList texts;
    for (const QJsonValue& value : array) {
        if (!value.isString())
            return {};
        if (texts.size() < sample_limits::maxEventNames)
            texts.append(boundedText(value.toString(), bound));
    }
    cut = cut || array.size() > sample_limits::maxEventNames;
    return texts;
}

// A parse's result; its error as thrown (QtConcurrent wraps errors that are
// not QExceptions).
template <typename T>
QCoro::Task<T> awaitParse(QFuture<T> parsed)
{
    std::exception_ptr failure;
    try {
        co_return co_await parsed;
    } catch (const QUnhandledException& error) {
        failure = error.exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    throw DalvernError::queryFailed(QStringLiteral("The daemon's answer could not be read"));
}

} // namespace

// --- Command texts -------------------------------------------------------------

QString DalvernService::historyPageCommand(const std::optional<QDateTime>& since, int limit) const
{
    const QString rows = QString::number(std::max(limit, 1));
    const QString where = condition(since, QStringLiteral("ts"));
    // The newest second of the page: disks and containers of exactly the
    // page's seconds come with it.
    const QString last = QStringLiteral("(SELECT max(ts) FROM (SELECT ts FROM system_metrics ") + where
        + QStringLiteral(" ORDER BY ts ASC LIMIT ") + rows + QStringLiteral("))");
    return QStringLiteral("echo \"===NPROC===\"; nproc 2>/dev/null || echo 1; "
                          "sqlite3 -bail -cmd '.timeout 5000' -separator '|' ")
        + dbPath
        + QStringLiteral(" \"BEGIN; SELECT '===SYSDATA==='; SELECT ts, cpu_usage_bp, mem_total, mem_used, mem_available,"
                         " load_1, load_5, load_15, disk_total, disk_used, uptime_secs FROM system_metrics ")
        + where + QStringLiteral(" ORDER BY ts ASC LIMIT ") + rows
        + QStringLiteral("; SELECT '===CONTAINERS==='; SELECT cm.ts, cn.name, cm.cpu_usage_bp, cm.mem_usage, cm.mem_limit,"
                         " cm.status FROM container_metrics cm JOIN container_names cn ON cm.container_id = cn.id ")
        + condition(since, QStringLiteral("cm.ts")) + QStringLiteral(" AND cm.ts <= ") + last
        + QStringLiteral(" ORDER BY cm.ts ASC; SELECT '===DISKS==='; SELECT ts, mount_point, filesystem, total_bytes,"
                         " used_bytes FROM disk_metrics ")
        + where + QStringLiteral(" AND ts <= ") + last
        + QStringLiteral(" ORDER BY ts ASC; SELECT '===END==='; COMMIT;\"");
}

QString DalvernService::deploymentsCommand(const std::optional<QDateTime>& since, int limit) const
{
    const QString rows = QString::number(std::max(limit, 1));
    // With the page, how many rows its last second has in all: a second of
    // more than a page is read once and passed, the rest never read.
    return QStringLiteral("sqlite3 -bail -cmd '.timeout 5000' -separator \"$(printf '\\037')\" ") + dbPath
        + QStringLiteral(" \"BEGIN; SELECT '===DEPLOYS==='; SELECT ts, image_repo, tags_from, tags_to, container_names"
                         " FROM deployments ")
        + condition(since, QStringLiteral("ts")) + QStringLiteral(" ORDER BY ts ASC, image_repo ASC LIMIT ") + rows
        + QStringLiteral("; SELECT '===END==='; SELECT '===LAST_SECOND==='; SELECT ts, count(*) FROM deployments WHERE ts = "
                         "(SELECT max(ts) FROM (SELECT ts FROM deployments ")
        + condition(since, QStringLiteral("ts")) + QStringLiteral(" ORDER BY ts ASC, image_repo ASC LIMIT ") + rows
        + QStringLiteral(")) GROUP BY ts; SELECT '===END==='; COMMIT;\"");
}

int DalvernService::nextHistoryPageRows(const HistoryPage& page, int asked)
{
    if (page.rows <= 0 || page.outputBytes <= 0)
        return asked;
    const double bytesPerRow = double(page.outputBytes) / double(page.rows);
    const double rows = double(historyPageTargetBytes) / std::max(bytesPerRow, 1.0);
    return int(std::clamp(rows, double(historyPageRows), double(maxHistoryPageRows)));
}

// --- Reading the rows ------------------------------------------------------------

std::optional<ServerStats> DalvernService::makeStats(QStringView line,
    const QHash<qint64, DockerStats>& docker, const QHash<qint64, QList<DiskStats>>& disks,
    const Server& server, qint64 coreCount)
{
    const Pieces pieces = piecesOf(line);
    if (pieces.size() < 11)
        return std::nullopt;
    const std::optional<double> ts = number(pieces[0]);
    if (!ts)
        return std::nullopt;
    const std::optional<qint64> second = numbers::toInteger(*ts);
    const std::optional<qint64> milliseconds = numbers::toInteger(std::round(*ts * 1000.0));
    if (!second || !milliseconds)
        return std::nullopt;

    const double memTotal = numberOrZero(pieces[2]);
    const double memUsed = numberOrZero(pieces[3]);
    const double diskTotal = numberOrZero(pieces[8]);
    const double diskUsed = numberOrZero(pieces[9]);

    ServerStats sample;
    sample.id = QUuid::createUuid();
    sample.serverId = server.id;
    sample.timestamp = QDateTime::fromMSecsSinceEpoch(*milliseconds, Qt::UTC);
    sample.cpu.usagePercent = numberOrZero(pieces[1]) / 100.0;
    sample.cpu.coreCount = coreCount;
    sample.memory.totalMB = memTotal / bytesPerMB;
    sample.memory.usedMB = memUsed / bytesPerMB;
    sample.memory.availableMB = numberOrZero(pieces[4]) / bytesPerMB;
    sample.memory.usagePercent = memTotal > 0 ? memUsed / memTotal * 100.0 : 0.0;

    const QList<DiskStats> secondDisks = disks.value(*second);
    if (!secondDisks.isEmpty())
        sample.disk = secondDisks;
    else
        sample.disk = { diskOf(QStringLiteral("/dev/sda1"), QStringLiteral("/"), diskTotal, diskUsed) };

    sample.docker = docker.value(*second);

    const std::optional<qint64> up = plausible::uptime(wholeNumber(pieces[10]).value_or(0), *second);
    sample.uptime = up ? formatUptime(*up) : QString();
    sample.loadAverage = { numberOrZero(pieces[5]) / 100.0, numberOrZero(pieces[6]) / 100.0,
        numberOrZero(pieces[7]) / 100.0 };
    sample.source = StatsSource::daemon;
    plausible::apply(sample);
    return sample;
}

HistoryPage DalvernService::parseHistoryPage(const QString& output, const Server& server, int limit,
    const QDateTime& now, const std::optional<QDateTime>& since)
{
    const QStringView systemSection = sectionOf(output, u"===SYSDATA===", u"===CONTAINERS===");
    // Counted before anything is built from it.
    refuseLongPage(nonBlankLineCount(systemSection), limit);
    const QStringView nproc = sectionOf(output, u"===NPROC===", u"===SYSDATA===");
    const qint64 coreCount = wholeNumber(nproc).value_or(1);
    const QList<QStringView> systemLines = nonBlankLines(systemSection);
    auto containerRows
        = rowsBySecond<DockerContainer>(sectionOf(output, u"===CONTAINERS===", u"===DISKS==="), 6, containerOf);
    auto disks = rowsBySecond<DiskStats>(sectionOf(output, u"===DISKS===", u"===END==="), 5,
        [](const Pieces& pieces, Names& names) {
            return diskOf(names(boundedView(pieces[2], text_bounds::pathLength)),
                names(boundedView(pieces[1], text_bounds::pathLength)), numberOrZero(pieces[3]), numberOrZero(pieces[4]));
        });
    QHash<qint64, DockerStats> docker;
    QSet<qint64> cappedSeconds = keepSampleLimits(disks, containerRows, docker);

    const qint64 latest = latestAcceptedSecond(now);
    // The query asks for whole seconds from `since` on.
    const qint64 earliest = since ? unixSeconds(*since) : std::numeric_limits<qint64>::min();
    HistoryPage page;
    page.rows = systemLines.size();
    page.outputBytes = output.size();
    page.containerSeconds = docker.size();
    page.diskSeconds = disks.size();
    for (QStringView line : systemLines) {
        const std::optional<qint64> second = wholeNumber(line.left(line.indexOf(QLatin1Char('|'))));
        if (second && *second > latest) {
            ++page.futureRows;
            continue;
        }
        if (second && *second < earliest) {
            ++page.earlyRows;
            continue;
        }
        if (second)
            page.lastSecond = std::max(page.lastSecond.value_or(*second), *second);
        if (std::optional<ServerStats> sample = makeStats(line, docker, disks, server, coreCount)) {
            const qint64 sampleSecond = unixSeconds(sample->timestamp);
            if (sampleSecond > latest) {
                ++page.futureRows;
                continue;
            }
            if (sampleSecond < earliest) {
                ++page.earlyRows;
                continue;
            }
            sample_limits::Excess excess;
            sample_limits::keepWithinBytes(sample->disk, sample->docker.containers, sample->docker.volumes, excess);
            if (!excess.isEmpty())
                cappedSeconds.insert(unixSeconds(sample->timestamp));
            page.samples.append(std::move(*sample));
        }
    }
    page.cappedSeconds = cappedSeconds.size();
    return page;
}

std::optional<DeploymentEvent> DalvernService::makeDeploymentEvent(const QString& line, const Server& server,
    bool* cut)
{
    const QStringList pieces = line.split(QChar(0x1F));
    if (pieces.size() < 5)
        return std::nullopt;
    const std::optional<qint64> second = wholeNumber(pieces[0]);
    if (!second)
        return std::nullopt;
    DeploymentEvent event;
    event.serverId = server.id;
    event.timestamp = QDateTime::fromSecsSinceEpoch(*second, Qt::UTC);
    // Cut as the live parser cuts image references and container names.
    event.imageRepo = boundedText(pieces[1], text_bounds::imageLength);
    // And as many names and tags as a poll has containers.
    bool listsCut = false;
    event.tagsFrom = stringArray(pieces[2], text_bounds::imageLength, listsCut);
    event.tagsTo = stringArray(pieces[3], text_bounds::imageLength, listsCut);
    event.containerNames = stringArray(pieces[4], text_bounds::nameLength, listsCut);
    event.source = DeploymentEvent::Source::daemon;
    if (cut)
        *cut = listsCut;
    return event;
}

DeploymentPage DalvernService::parseDeployments(const QString& output, const Server& server, int limit,
    const QDateTime& now)
{
    const QString section = extractSection(output, QStringLiteral("===DEPLOYS==="), QStringLiteral("===END==="));
    const QStringList lines = section.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    refuseLongPage(lines.size(), limit);
    const qint64 latest = latestAcceptedSecond(now);
    DeploymentPage page;
    page.rows = lines.size();
    for (const QString& line : lines) {
        bool cut = false;
        std::optional<DeploymentEvent> event = makeDeploymentEvent(line, server, &cut);
        if (!event)
            continue;
        const qint64 second = unixSeconds(event->timestamp);
        if (second > latest) {
            ++page.futureRows;
            continue;
        }
        page.lastSecond = std::max(page.lastSecond.value_or(second), second);
        if (cut)
            page.cutSeconds.append(second);
        page.events.append(std::move(*event));
    }
    const auto perSecond = [](const QList<DeploymentEvent>& events) {
        QHash<qint64, qsizetype> counts;
        for (const DeploymentEvent& event : events)
            ++counts[unixSeconds(event.timestamp)];
        return counts;
    };
    const QHash<qint64, qsizetype> listed = perSecond(page.events);
    if (page.lastSecond) {
        const QStringList last = extractSection(output, QStringLiteral("===LAST_SECOND==="), QStringLiteral("===END==="))
                                     .trimmed()
                                     .split(QChar(0x1F));
        const std::optional<qint64> second = last.size() == 2 ? wholeNumber(last[0]) : std::nullopt;
        const std::optional<qint64> rowsThen = last.size() == 2 ? wholeNumber(last[1]) : std::nullopt;
        if (second == page.lastSecond && rowsThen)
            page.unreadAtLastSecond = std::max<qint64>(*rowsThen - listed.value(*second), 0);
    }
    // The collector keeps one record a second and repository: more than
    // one is none it wrote, and all of them are refused (each dropped).
    QHash<std::pair<qint64, QString>, qsizetype> perKey;
    for (const DeploymentEvent& event : std::as_const(page.events))
        ++perKey[{ unixSeconds(event.timestamp), event.imageRepo }];
    page.events.removeIf([&](const DeploymentEvent& event) {
        const qint64 second = unixSeconds(event.timestamp);
        if (perKey.value({ second, event.imageRepo }) < 2)
            return false;
        page.droppedSeconds.append(second);
        return true;
    });
    // Each second as one poll: the events of one second that fit. The
    // cursor still moves past the rest.
    const QHash<qint64, qsizetype> possible = perSecond(page.events);
    if (sample_limits::keepEventsWithinBytes(page.events) > 0) {
        const QHash<qint64, qsizetype> kept = perSecond(page.events);
        for (auto it = possible.cbegin(); it != possible.cend(); ++it)
            page.droppedSeconds.append(QList<qint64>(it.value() - kept.value(it.key()), it.key()));
    }
    return page;
}

// --- Fetches ---------------------------------------------------------------------

QCoro::Task<HistoryPage> DalvernService::fetchHistoryPage(Server server, std::optional<QDateTime> since, int limit,
    QDateTime now) const
{
    const QString command = historyPageCommand(since, limit);
    QString output = co_await runner(command, server, readTimeout, std::nullopt, historyOutputLimit);
    // The answer is released on the worker, once parsed.
    QFuture<HistoryPage> parsed = QtConcurrent::run([output = std::move(output), server, limit, now, since]() mutable {
        return parseHistoryPage(std::exchange(output, QString()), server, limit, now, since);
    });
    HistoryPage page = co_await awaitParse(std::move(parsed));
    terminal::printLine(stdout,
        QStringLiteral("Dalvern fetch: %1 system rows, %2 container timestamps, %3 disk timestamps for %4")
            .arg(page.rows)
            .arg(page.containerSeconds)
            .arg(page.diskSeconds)
            .arg(server.name));
    co_return page;
}

QCoro::Task<DeploymentPage> DalvernService::fetchDeploymentPage(Server server, std::optional<QDateTime> since,
    int limit, QDateTime now) const
{
    const QString command = deploymentsCommand(since, limit);
    const QString output = co_await runner(command, server, readTimeout, std::nullopt, SSHService::defaultOutputLimit);
    QFuture<DeploymentPage> parsed
        = QtConcurrent::run([output, server, limit, now] { return parseDeployments(output, server, limit, now); });
    co_return co_await awaitParse(std::move(parsed));
}
