#pragma once

// The two operations of the application model that the settings window
// starts and that belong to the collector daemon's integration: applying a
// history setting (new revision, saved, pushed to the store and the daemons)
// and upgrading the daemon of every outdated server one after another.
//
// Each is a single call here so that the panes depend on one place, and tests
// can replace the upgrade.

#include "app/DaemonUpgradeCounts.h"
#include "daemon/DalvernService.h"
#include "model/RetentionPolicy.h"

#include <QCoroTask>

#include <functional>

class AppViewModel;

// Runs the upgrade of every outdated server; lines of its log may come from
// any thread. Replaceable in tests.
using DaemonFleetUpgrade = std::function<QCoro::Task<DaemonUpgradeCounts>(AppViewModel&, DalvernService::Log)>;

// AppViewModel::applyHistorySetting: ignores an invalid policy.
void applyHistorySetting(AppViewModel& model, const HistorySetting& setting);

// AppViewModel::upgradeAllDaemons.
QCoro::Task<DaemonUpgradeCounts> upgradeAllDaemons(AppViewModel& model, DalvernService::Log log);
