// CSV export of a server's last 30 days, the deployment-marker count and
// clearing, and the raw samples of the configuration export.

#include "app/AppViewModel.h"

#include "model/JsonCoding.h"
#include "model/Numbers.h"
#include "ssh/PrivateTemporaryFolder.h"
#include "store/StatsStore.h"

#include <QCoroFuture>
#include <QStringList>

namespace {

constexpr qint64 exportSeconds = 2592000; // 30 days

// A text from the server: commas become semicolons as before; a leading
// formula character is defused and anything that could break the row is quoted.
QString csvText(QString text)
{
    // Commas go first, so the quoting test below never has to look for one.
    text.replace(QLatin1Char(','), QLatin1Char(';'));
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    bool quote = false;
    // A spreadsheet could run a text that starts with one of these characters as a formula. "-5,2"
    // has become "-5;2" by now, gains an apostrophe and leaves the function as "'-5;2" inside
    // double quotes.
    if (!text.isEmpty() && formulaStarts.contains(text.front())) {
        text.prepend(QLatin1Char('\''));
        quote = true;
    }
    if (text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        quote = true;
    if (!quote)
        return text;
    // Inner quotes are doubled before the outer pair is added; the other way round the enclosing
    // quotes would be doubled too.
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A load average missing from the sample gives an empty field, so the row keeps its 13 columns.
QString load(const QList<double>& values, int index)
{
    return index < values.size() ? numbers::format("%.2f", values[index]) : QString();
}

} // namespace

QString AppViewModel::csvHeader()
{
    return QStringLiteral("timestamp,cpu_percent,cpu_cores,mem_total_mb,mem_used_mb,mem_available_mb,mem_percent,"
                          "uptime,load_1m,load_5m,load_15m,docker_running,docker_stopped");
}

// The fields stand in the column order of csvHeader(), so a change to one needs the same change in
// the other. Of these fields, uptime is the one passed through csvText().
QString AppViewModel::csvLine(const ServerStats& s)
{
    const QStringList fields = {
        json::dateText(s.timestamp),
        numbers::format("%.1f", s.cpu.usagePercent),
        QString::number(s.cpu.coreCount),
        numbers::format("%.0f", s.memory.totalMB),
        numbers::format("%.0f", s.memory.usedMB),
        numbers::format("%.0f", s.memory.availableMB),
        numbers::format("%.1f", s.memory.usagePercent),
        csvText(s.uptime),
        load(s.loadAverage, 0),
        load(s.loadAverage, 1),
        load(s.loadAverage, 2),
        QString::number(s.docker.totalRunning),
        QString::number(s.docker.totalStopped),
    };
    return fields.join(QLatin1Char(','));
}

QString AppViewModel::csvFileName(const QString& serverName, qint64 unixTime)
{
    QString name;
    for (const QChar c : serverName) {
        const char16_t u = c.unicode();
        // Only ASCII letters, digits, underscore and hyphen stay, so slashes and dots in a server
        // name can't change the path. "db/1 é" becomes "db_1__", and at time 1700000000 the file
        // is "db_1___stats_1700000000.csv". Different server names can end up as the same text.
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        name.append(keep ? c : QLatin1Char('_'));
    }
    return name + QStringLiteral("_stats_") + QString::number(unixTime) + QStringLiteral(".csv");
}

QCoro::Task<QString> AppViewModel::exportCSV(Server server)
{
    const QDateTime to = m_clock->wallNow();
    const QDateTime from = to.addSecs(-exportSeconds);
    // Both pointers are taken before the query suspends; the code after it uses these copies
    // instead of the model's members.
    PersistenceService* persistence = m_persistence;
    Clock* clock = m_clock;
    if (!m_historyQuery)
        throw ExportError();
    const QList<ServerStats> samples = co_await m_historyQuery(server.id, from, to, historyMaxPoints);
    // An empty period ends as an error here, before the folder is asked for, so no file with only
    // a header is written.
    if (samples.isEmpty())
        throw ExportError();
    QStringList lines { csvHeader() };
    for (const ServerStats& sample : samples)
        lines.append(csvLine(sample));
    // The file holds the user's server data: owner-only, in our private folder.
    const std::optional<QString> folder = PrivateTemporaryFolder::path();
    if (!folder)
        throw PersistenceError(QStringLiteral("No private temporary folder for the export"));
    const QString path = *folder + QLatin1Char('/') + csvFileName(server.name, clock->wallNow().toSecsSinceEpoch());
    persistence->writeFile(lines.join(QLatin1Char('\n')).toUtf8(), path);
    co_return path;
}

// Without persistence the count comes from the fixture value and the store is not touched.
QCoro::Task<qint64> AppViewModel::deploymentMarkerCount()
{
    if (!m_persistsData)
        co_return m_fixtureDeploymentCount;
    try {
        co_return co_await m_store->pool().readAsync(
            [](SqliteConnection& db) { return StatsStore::deploymentCount(db).value_or(0); });
    } catch (const std::exception&) {
        // A failed read counts as no markers, just like a missing result above.
        co_return 0;
    }
}

// Unlike the count, a failed clearing is not caught here and reaches the awaiting caller.
QCoro::Task<> AppViewModel::clearDeploymentMarkers()
{
    if (!m_persistsData) {
        setFixtureDeploymentCount(0);
        co_return;
    }
    co_await m_store->pool().writeTransactionAsync([](SqliteConnection& db) { StatsStore::clearDeployments(db); });
}

QFuture<QList<ServerStats>> AppViewModel::rawSnapshots(const QUuid& serverId, const QDateTime& from,
    const QDateTime& to) const
{
    // An already finished future with an empty list lets callers wait the same way in both modes.
    if (!m_persistsData)
        return QtFuture::makeReadyFuture(QList<ServerStats>());
    return m_store->rawSnapshots(serverId, from, to);
}
