#pragma once

// The tabs of the settings window, in order, with their titles and symbols.

#include "app/SettingsTab.h"

#include <QList>
#include <QString>

struct SettingsTabInfo {
    SettingsTab tab;
    QString title;  // "General"
    QString symbol; // "gearshape"
};

// General, Appearance, Data, History, Updates, Daemon, About.
const QList<SettingsTabInfo>& settingsTabs();
int settingsTabIndex(SettingsTab tab);
SettingsTab settingsTabAt(int index); // general outside the range
