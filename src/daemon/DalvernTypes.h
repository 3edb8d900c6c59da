#pragma once

// What the application model keeps of the collector daemon feature: the
// detected daemon of each server, install progress and the sudo prompt; and
// the pages that the daemon's history arrives in.

#include "model/DeploymentEvent.h"
#include "model/Server.h"
#include "model/ServerStats.h"
#include "store/RetainedMetricsPage.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

struct DalvernStatus {
    // otherAccount: the daemon's folder or scripts belong to another account
    // than the one the server entry logs in with; none of its scripts is run.
    enum class Kind { installed, notInstalled, unknown, otherAccount };

    Kind kind = Kind::unknown;
    QString version;                      // installed only
    std::optional<QDateTime> lastCollection; // installed only
    QString owner;                        // otherAccount only: the folder's owner
    // installed only: a lock that the daemon's account cannot clear, as the
    // daemon wrote it; empty when there is none.
    QString lockProblem;

    static DalvernStatus installed(const QString& version, std::optional<QDateTime> lastCollection,
        const QString& lockProblem = {})
    {
        return { Kind::installed, version, std::move(lastCollection), {}, lockProblem };
    }
    static DalvernStatus notInstalled() { return { Kind::notInstalled, {}, std::nullopt, {}, {} }; }
    static DalvernStatus unknown() { return { Kind::unknown, {}, std::nullopt, {}, {} }; }
    static DalvernStatus otherAccount(const QString& owner) { return { Kind::otherAccount, {}, std::nullopt, owner, {} }; }

    // "Tarnel Daemon installed by another account (owner)"
    QString otherAccountText() const
    {
        return QStringLiteral("Tarnel Daemon installed by another account (")
            + (owner.isEmpty() ? QStringLiteral("unknown") : owner) + QLatin1Char(')');
    }

    bool operator==(const DalvernStatus& other) const
    {
        if (kind != other.kind)
            return false;
        if (kind == Kind::otherAccount)
            return owner == other.owner;
        return kind != Kind::installed
            || (version == other.version && lastCollection == other.lastCollection && lockProblem == other.lockProblem);
    }
};

struct PendingDaemonInstall {
    enum class Kind { installing, failed, success };

    Kind kind = Kind::installing;
    // The log while installing, the error text when failed, the installer's
    // warnings (one a line) on success.
    QString text;

    static PendingDaemonInstall installing(const QString& log = {}) { return { Kind::installing, log }; }
    static PendingDaemonInstall failed(const QString& error) { return { Kind::failed, error }; }
    static PendingDaemonInstall success(const QString& warnings = {}) { return { Kind::success, warnings }; }

    bool operator==(const PendingDaemonInstall& other) const { return kind == other.kind && text == other.text; }
};

enum class DaemonAction { install, update, remove };

// One open sudo password prompt; the password itself is never part of it.
// Every prompt is a new request, so each gets an id of its own.
struct SudoPasswordRequest {
    QUuid id = QUuid::createUuid();
    Server server;
    DaemonAction action = DaemonAction::install;

    static SudoPasswordRequest make(const Server& server, DaemonAction action)
    {
        return { QUuid::createUuid(), server, action };
    }

    bool operator==(const SudoPasswordRequest& other) const { return id == other.id; }
};

// One page of a daemon's raw samples.
struct HistoryPage {
    QList<ServerStats> samples; // ascending
    qint64 rows = 0;            // system rows read, usable or not
    // The newest accepted row's second; absent for no rows. Never a row
    // dated far ahead of the local clock.
    std::optional<qint64> lastSecond;
    qint64 futureRows = 0;       // rows refused for a date far ahead
    qint64 earlyRows = 0;        // rows refused for a date before the second asked from
    qint64 containerSeconds = 0; // distinct seconds with container rows
    qint64 diskSeconds = 0;      // distinct seconds with disk rows
    qint64 cappedSeconds = 0;    // seconds whose disks or containers passed a sample's limits or bytes
    qsizetype outputBytes = 0;   // the answer's length, for sizing the next page
};

// One page of a daemon's deployment records.
struct DeploymentPage {
    QList<DeploymentEvent> events; // ascending
    qint64 rows = 0;               // rows read, usable or not
    std::optional<qint64> lastSecond; // the newest accepted event's second
    qint64 futureRows = 0;
    // The second of each event whose names or tags passed
    // sample_limits::maxEventNames, and of each dropped: past
    // sample_limits::maxDeploymentBytes in its second, or one of several of
    // one second and repository (the collector keeps one). A pass counts
    // those of the seconds it moves past, so that a second read again
    // counts once.
    QList<qint64> cutSeconds;
    QList<qint64> droppedSeconds;
    // The daemon's rows at lastSecond past those the page read: a second of
    // more rows than a page holds, none of them stored.
    qint64 unreadAtLastSecond = 0;
};

// One page of a daemon's retained history, with the records that were
// skipped because their content was unusable (they still move the cursor).
struct RetainedHistoryPage {
    RetainedMetricsPage page;
    qint64 skipped = 0;

    // Records read, kept or skipped: a page of the full limit means more may follow.
    qint64 lines() const { return page.metrics.size() + skipped; }
};
