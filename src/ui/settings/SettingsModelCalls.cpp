#include "ui/settings/SettingsModelCalls.h"

#include "app/AppViewModel.h"

void applyHistorySetting(AppViewModel& model, const HistorySetting& setting)
{
    model.applyHistorySetting(setting);
}

QCoro::Task<DaemonUpgradeCounts> upgradeAllDaemons(AppViewModel& model, DalvernService::Log log)
{
    // Made before it is awaited: GCC mishandles temporaries of an awaited expression.
    QCoro::Task<AppViewModel::UpgradeCounts> upgrade = model.upgradeAllDaemons(std::move(log));
    const AppViewModel::UpgradeCounts counts = co_await std::move(upgrade);
    co_return DaemonUpgradeCounts { counts.succeeded, counts.failed };
}
