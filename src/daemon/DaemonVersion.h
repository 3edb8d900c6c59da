#pragma once

// How a collector daemon's claimed version stands against the one this
// program installs. Versions are whole numbers, possibly dotted, compared
// piece by piece as numbers: "08" and "8.0" are 8, "10" comes after "9".
// Anything else ("v9", "", markup) cannot be read.

#include <QString>
#include <QStringView>

#include <optional>

enum class DaemonVersionStanding { older, same, newer, unreadable };

// Negative, zero or positive as `a` comes before, equals or follows `b`;
// nothing when either cannot be read.
std::optional<int> compareDaemonVersions(QStringView a, QStringView b);

// The installed version against `bundled` (the version this program installs).
DaemonVersionStanding daemonVersionStanding(QStringView installed, QStringView bundled);
