/*
 * Keeps one ordered table of tabs and converts between tab and index by looking in it, so the
 * order of the rows is the order on screen.
 */
#include "ui/settings/SettingsTabs.h"

const QList<SettingsTabInfo>& settingsTabs()
{
    // Built on the first call and kept for the whole run, so references to it stay valid.
    static const QList<SettingsTabInfo> tabs = {
        { SettingsTab::general, QStringLiteral("General"), QStringLiteral("gearshape") },
        { SettingsTab::appearance, QStringLiteral("Appearance"), QStringLiteral("paintbrush") },
        { SettingsTab::data, QStringLiteral("Data"), QStringLiteral("externaldrive") },
        { SettingsTab::history, QStringLiteral("History"), QStringLiteral("clock.arrow.circlepath") },
        { SettingsTab::updates, QStringLiteral("Updates"), QStringLiteral("arrow.down.circle") },
        { SettingsTab::daemon, QStringLiteral("Daemon"), QStringLiteral("bolt.horizontal") },
        { SettingsTab::about, QStringLiteral("About"), QStringLiteral("info.circle") },
    };
    return tabs;
}

int settingsTabIndex(SettingsTab tab)
{
    const QList<SettingsTabInfo>& tabs = settingsTabs();
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs[i].tab == tab)
            return i;
    // A tab without a row falls back to the first one, General.
    return 0;
}

// Accepts any index: -1, which Qt uses for no current tab, gives general, and so does 7 with seven
// rows.
SettingsTab settingsTabAt(int index)
{
    const QList<SettingsTabInfo>& tabs = settingsTabs();
    return index >= 0 && index < tabs.size() ? tabs[index].tab : SettingsTab::general;
}
