#include "ui/settings/SettingsModelCalls.h"

#include "app/AppViewModel.h"

// STAND-IN until the model's applyHistorySetting lands: stores the setting
// (its step derived again) in the settings, which the window's saver writes.
void applyHistorySetting(AppViewModel& model, const HistorySetting& setting)
{
    if (!setting.policy.isValid())
        return;
    AppSettings settings = model.settings();
    settings.historySetting = HistorySetting::fromPolicy(setting.policy);
    model.setSettings(settings);
}

// STAND-IN until the model's upgradeAllDaemons lands: nothing is upgraded.
QCoro::Task<DaemonUpgradeCounts> upgradeAllDaemons(AppViewModel& model, DalvernService::Log log)
{
    const qsizetype outdated = model.serversNeedingDaemonUpdate().size();
    if (outdated > 0 && log)
        log(QStringLiteral("Upgrading every daemon at once is not available in this build; upgrade each server from its detail view."));
    co_return DaemonUpgradeCounts { 0, int(outdated) };
}
