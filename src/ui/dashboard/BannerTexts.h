#pragma once

// What the dashboard's banners say, as plain functions.
//
// The offline banner shows while the network is unavailable. The daemon
// banner shows, first match wins: the progress of a running update of all
// daemons ("Updating daemons… 1 of 3", no button: a busy indicator stands
// there), or the number of servers with an older daemon with an "Update" or
// "Update All" button, or nothing. A run that ended with failures adds a line
// under it ("Daemon update failed on 2 servers"), with the run's failure
// lines as its tooltip, until the next run starts.

#include <QString>
#include <QStringList>

#include <optional>

QString offlineBannerText();

struct DaemonBannerContent {
    QString message;
    std::optional<QString> buttonTitle; // none: the run is in progress

    bool operator==(const DaemonBannerContent&) const = default;
};

struct DaemonUpgradeProgress {
    int done = 0;
    int total = 0;
};

std::optional<DaemonBannerContent> daemonBannerContent(const std::optional<DaemonUpgradeProgress>& running,
    qsizetype outdatedServers);

// The lines of an update run's log that report a server's failure
// ("  web-1: FAILED — sudo refused").
bool isDaemonUpgradeFailureLine(const QString& line);
// "Daemon update failed on 1 server" / "… on 3 servers"; none for no failure.
std::optional<QString> daemonUpgradeFailureText(int failedServers);
