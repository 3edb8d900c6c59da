#pragma once

// Canned collector daemons for the model's tests: per server a detected
// version (or none: not installed; or unreachable; or another account's), a privilege probe answer,
// commands that fail, and detections that wait until released. Every command
// is recorded with its server, and the most detections under way at once is
// kept. Answers are what the daemon's commands print on a real server; the
// history and deployment pages come from the rows below, at or after the
// command's second and at most its limit, as sqlite3 gives them (a
// deployment page with the count of its last second's rows).

#include "daemon/DalvernService.h"
#include "ssh/SSHError.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <coroutine>
#include <functional>

class FakeDaemonHost {
public:
    QHash<QUuid, QString> versions; // installed daemons
    QHash<QUuid, qint64> intervals; // sampling intervals in their config files; 60 s when absent
    QHash<QUuid, QString> otherOwners; // daemons of another account, by owner
    QSet<QUuid> unreachable;
    QHash<QUuid, QString> privilege; // probe answers; NOPASSWD when absent
    // A command containing one of these fails (exit 1).
    QStringList failing;
    // The installer's output; without "dalvern installed" the install fails.
    QString installerOutput = QStringLiteral("collector started\ndalvern installed");
    bool holdDetection = false;
    // Answers from the event loop's next turn, as a real runner does.
    bool yieldEachCommand = false;

    // The daemon's sample seconds and deployment rows, ascending.
    QList<qint64> sampleSeconds;
    struct Deployment {
        qint64 second;
        QString repo;
        QString tagTo;
        QString tagFrom = QStringLiteral("old");
        QString containerName = QStringLiteral("c");
    };
    QList<Deployment> deployments;
    // Every history page is full, from this second on whatever was asked: a
    // daemon that repeats itself and never runs out.
    std::optional<qint64> endlessFrom;
    // Every history page is full, from the second asked (or this one) on: a
    // daemon whose samples never run out, ahead of the clock too.
    std::optional<qint64> unendingFrom;
    // Every history page holds one row more than asked.
    bool oversizedHistory = false;
    // Records in each retained page (numbered on from the last one served).
    int retainedRecords = 0;
    qint64 retainedServed = 0;
    // Answers as a damaged or altered database gives them: the history page
    // (its sections, whatever was asked), record lines after the retained
    // page's header, and the deployment rows.
    std::optional<QString> historyAnswer;
    // The history page for the second asked from (0 for none) and the rows asked.
    std::function<QString(qint64 since, qint64 limit)> historyBy;
    QStringList retainedLines;
    // A daemon's retained change log, served from the position asked on as
    // the daemon's query serves it: records in (change id, series id) order.
    struct RetainedRecord {
        qint64 change;
        qint64 series;
        qint64 level;
        qint64 bucket;
        QString metric;
        double value;
        qint64 count;
    };
    QList<RetainedRecord> retainedLog;
    std::optional<QString> deploymentAnswer;

    QList<std::pair<QUuid, QString>> commands;
    int detectionsRunning = 0;
    int peakDetections = 0;

    DalvernService::CommandRunner runner()
    {
        return [this](QString command, Server server, std::optional<double>, std::optional<QByteArray>, qsizetype) {
            return run(this, std::move(command), server.id);
        };
    }

    void release()
    {
        holdDetection = false;
        for (const auto& resume : std::exchange(m_held, {}))
            resume();
    }
    // Resumes the detections held so far; new ones are held again.
    void releaseHeld()
    {
        for (const auto& resume : std::exchange(m_held, {}))
            resume();
    }
    int heldCount() const { return int(m_held.size()); }

    QStringList commandsFor(const QUuid& serverId) const
    {
        QStringList list;
        for (const auto& [id, command] : commands)
            if (id == serverId)
                list.append(command);
        return list;
    }
    int detections(const QUuid& serverId) const
    {
        return int(commandsFor(serverId).filter(QStringLiteral("===DALVERN_DETECT===")).size());
    }

    // One command's answer, as a runner gives it.
    static QCoro::Task<QString> run(FakeDaemonHost* host, QString command, QUuid serverId)
    {
        host->commands.append({ serverId, command });
        if (host->yieldEachCommand)
            co_await NextTurn {};
        for (const QString& failure : std::as_const(host->failing))
            if (command.contains(failure))
                throw SSHError::commandFailed(1, QStringLiteral("failed: ") + failure);
        if (command == DalvernService::privilegeProbeCommand())
            co_return host->privilege.value(serverId, QStringLiteral("NOPASSWD"));
        if (command.contains(QLatin1String("===DALVERN_DETECT==="))) {
            ++host->detectionsRunning;
            host->peakDetections = std::max(host->peakDetections, host->detectionsRunning);
            co_await Gate { host };
            --host->detectionsRunning;
            if (host->unreachable.contains(serverId))
                throw SSHError::commandFailed(255, QStringLiteral("ssh: connect to host refused"));
            if (host->otherOwners.contains(serverId))
                co_return QStringLiteral("===DALVERN_DETECT===\nOTHER_ACCOUNT ") + host->otherOwners.value(serverId)
                    + QStringLiteral("\n===END===");
            if (!host->versions.contains(serverId))
                co_return QStringLiteral("===DALVERN_DETECT===\nNOT_INSTALLED\n===END===");
            co_return QStringLiteral("===DALVERN_DETECT===\n") + host->versions.value(serverId)
                + QStringLiteral("\n1800000000\n===END===");
        }
        // A copy: QCoro moves from an lvalue given to co_return.
        if (command.contains(QLatin1String("/config 2>/dev/null")))
            co_return QStringLiteral("INTERVAL=%1\nMAX_DAYS=30\nMAX_SIZE_MB=100\n").arg(host->intervals.value(serverId, 60));
        if (command.contains(QLatin1String("' install.sh --dir")))
            co_return QString(host->installerOutput);
        if (command.contains(QLatin1String("===NPROC===")))
            co_return host->historyPage(command);
        if (command.contains(QLatin1String("===DEPLOYS===")))
            co_return host->deploymentPage(command);
        if (command.contains(QLatin1String("retention_generation")))
            co_return host->retainedPage(command);
        co_return QString();
    }

    static QString systemRow(qint64 second)
    {
        return QString::number(second)
            + QStringLiteral("|4550|8589934592|4294967296|4294967296|125|50|25|107374182400|53687091200|90061");
    }

private:
    static qint64 number(const QString& command, const QString& pattern, qint64 otherwise)
    {
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(command);
        return match.hasMatch() ? match.captured(1).toLongLong() : otherwise;
    }

    QString historyPage(const QString& command) const
    {
        if (historyAnswer)
            return *historyAnswer;
        const qint64 since = number(command, QStringLiteral("system_metrics WHERE 1=1 AND ts >= (\\d+)"), 0);
        const qint64 limit = number(command, QStringLiteral("LIMIT (\\d+)"), 2000);
        if (historyBy)
            return historyBy(since, limit);
        QStringList rows;
        if (endlessFrom || unendingFrom || oversizedHistory) {
            const qint64 first = unendingFrom ? std::max(since, *unendingFrom) : endlessFrom.value_or(since);
            for (qint64 i = 0; i < limit + (oversizedHistory ? 1 : 0); ++i)
                rows.append(systemRow(first + i));
        } else {
            for (const qint64 second : sampleSeconds)
                if (second >= since && rows.size() < limit)
                    rows.append(systemRow(second));
        }
        return QStringLiteral("===NPROC===\n2\n===SYSDATA===\n") + rows.join(QLatin1Char('\n'))
            + QStringLiteral("\n===CONTAINERS===\n===DISKS===\n===END===");
    }

    QString deploymentPage(const QString& command) const
    {
        if (deploymentAnswer)
            return *deploymentAnswer;
        const qint64 since = number(command, QStringLiteral("ts >= (\\d+)"), 0);
        const qint64 limit = number(command, QStringLiteral("LIMIT (\\d+)"), 1000);
        const QChar us(0x1F);
        QStringList rows;
        std::optional<qint64> last;
        for (const Deployment& d : deployments) {
            if (d.second >= since && rows.size() < limit) {
                rows.append(QString::number(d.second) + us + d.repo + us + jsonList(d.tagFrom) + us + jsonList(d.tagTo)
                    + us + jsonList(d.containerName));
                last = d.second;
            }
        }
        QString lastSecond;
        if (last) {
            const auto atLast = std::count_if(
                deployments.cbegin(), deployments.cend(), [&](const Deployment& d) { return d.second == *last; });
            lastSecond = QString::number(*last) + us + QString::number(atLast) + QLatin1Char('\n');
        }
        return QStringLiteral("===DEPLOYS===\n") + rows.join(QLatin1Char('\n'))
            + QStringLiteral("\n===END===\n===LAST_SECOND===\n") + lastSecond + QStringLiteral("===END===");
    }

    static QString jsonList(const QString& text)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact));
    }

    QString retainedPage(const QString& command)
    {
        QString page = QStringLiteral("G|0123456789abcdef0123456789abcdef|-1");
        const qint64 change = number(command, QStringLiteral("THEN (\\d+) ELSE 0 END AS rev"), 0);
        const qint64 series = number(command, QStringLiteral("THEN (\\d+) ELSE 0 END AS sid"), 0);
        const qint64 limit = number(command, QStringLiteral("LIMIT (\\d+); COMMIT"), 500);
        qint64 served = 0;
        for (const RetainedRecord& r : std::as_const(retainedLog)) {
            if (served == limit)
                break;
            if (r.change < change || (r.change == change && r.series <= series))
                continue;
            ++served;
            page += QStringLiteral("\n%1|%2|%3|%4|").arg(r.change).arg(r.series).arg(r.level).arg(r.bucket)
                + QString::fromLatin1(r.metric.toUtf8().toHex())
                + QStringLiteral("|%1|%1|%1|%2").arg(r.value).arg(r.count);
        }
        for (const QString& line : std::as_const(retainedLines))
            page += QLatin1Char('\n') + line;
        for (int i = 0; i < retainedRecords; ++i) {
            ++retainedServed;
            page += QStringLiteral("\n%1|1|300|%2|6D656D2E75736564|5.5|1|10|4").arg(retainedServed).arg(retainedServed * 300);
        }
        return page;
    }

    struct NextTurn {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { QTimer::singleShot(0, [handle] { handle.resume(); }); }
        void await_resume() const noexcept {}
    };

    struct Gate {
        FakeDaemonHost* host;
        bool await_ready() const noexcept { return !host->holdDetection; }
        void await_suspend(std::coroutine_handle<> handle) { host->m_held.append([handle] { handle.resume(); }); }
        void await_resume() const noexcept {}
    };

    QList<std::function<void()>> m_held;
};
