#pragma once

// What the collector daemon parts of a server's detail view show, as plain
// functions of the model's daemon state.
//
// Panel, by the server's daemon status:
//   none yet, or a detection running           → checking row (spinner)
//   unknown and no detection running           → "Couldn't check for the
//                                                 Tarnel daemon", "Check Again"
//   not installed                              → set-up panel
//   installed                                  → active panel
//   installed by another account               → the note line alone
//
// The installed version is the status's version, "?" for any other status;
// it needs an update when it is older than the version this application
// installs, compared as numbers ("8.0" and "08" are "8"), or cannot be read.
// A newer one is never offered a downgrade: its confirmation has no button.

#include "daemon/DalvernTypes.h"

#include <QDateTime>
#include <QString>

#include <optional>

enum class DaemonPanel { checking, checkFailed, setUp, active, otherAccount };

DaemonPanel daemonPanelFor(const std::optional<DalvernStatus>& status, bool detecting);

// A line under the panel, shown as plain text: the owner of a daemon that
// another account installed, or a lock the daemon cannot clear.
std::optional<QString> daemonStatusNote(const std::optional<DalvernStatus>& status);

// The version this application installs.
QString bundledDaemonVersion();
QString installedDaemonVersion(const std::optional<DalvernStatus>& status);
bool daemonNeedsUpdate(const std::optional<DalvernStatus>& status);
bool daemonIsNewer(const std::optional<DalvernStatus>& status);
// "Daemon v9 is newer than this version of Tarnel"; none for any other status.
std::optional<QString> newerDaemonNote(const std::optional<DalvernStatus>& status);

// The upgrade confirmation for the installed version; an empty button title
// offers nothing but Cancel.
struct UpgradeConfirmTexts {
    QString title;
    QString message;
    QString buttonTitle;
    bool operator==(const UpgradeConfirmTexts&) const = default;
};
UpgradeConfirmTexts upgradeConfirmTexts(const QString& installedVersion);

// The pending-install banner: title, explanation and the status line (the
// newest line starting with "warning:", else the newest line, while
// installing; the installer's warnings after a success; none otherwise or
// for an empty log).
struct InstallBannerTexts {
    QString title;
    QString explanation;
    std::optional<QString> statusLine;
    bool showsDismiss = false;
    bool operator==(const InstallBannerTexts&) const = default;
};
InstallBannerTexts installBannerTexts(const PendingDaemonInstall& state);
std::optional<QString> installStatusLine(const PendingDaemonInstall& state);

// The update banner's explanation and button title.
// The line under the actions after "Sync History" succeeded: what it did,
// from the last line of its log ("Imported 3 of 3 samples, ...").
QString syncResultText(const QString& log);
// The installer's warnings in a finished action's log, one a line, for the
// line under the actions ("This server has neither systemd nor cron, ...");
// none when it printed none.
std::optional<QString> actionWarningText(const QString& log);

QString updateBannerExplanation(const QString& installedVersion, const QString& bundledVersion);
QString updateBannerButtonTitle(const QString& bundledVersion, bool updating);

// "Last collected 5 min. ago"; none without a collection time.
std::optional<QString> lastCollectedText(const std::optional<QDateTime>& lastCollection, const QDateTime& now);
