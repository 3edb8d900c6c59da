/*
 * Forwards the settings panes' two operations to the application model, moving the log callback
 * along.
 */
#include "ui/settings/SettingsModelCalls.h"

#include "app/AppViewModel.h"

void applyHistorySetting(AppViewModel& model, const HistorySetting& setting)
{
    model.applyHistorySetting(setting);
}

QCoro::Task<DaemonUpgradeCounts> upgradeAllDaemons(AppViewModel& model, DalvernService::Log log)
{
    return model.upgradeAllDaemons(std::move(log));
}
