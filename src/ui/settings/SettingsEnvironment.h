#pragma once

// What the settings window's panes are handed beside the model: where the
// exports are saved, where their samples come from, how the daemons are
// upgraded, how the settings are written, the updater and the Updates tab's
// pane, and the version. The program takes the defaults (withDefaults); tests replace
// single parts.

#include "ui/settings/ConfigurationExport.h"
#include "ui/settings/SaveLocationChooser.h"
#include "ui/settings/SettingsModelCalls.h"
#include "ui/settings/SettingsSaver.h"

#include <functional>
#include <memory>

class AppViewModel;
class Updater;
class QWidget;

struct SettingsEnvironment {
    std::shared_ptr<SaveLocationChooser> chooser;
    ExportSampleSource samples;
    DaemonFleetUpgrade upgrade;
    SettingsSaver::Writer settingsWriter; // empty: the model's persistence
    Updater* updater = nullptr; // none in test mode or without a feed
    std::function<QWidget*()> makeUpdatesPane;
    QString appVersion;

    // Fills what is empty: a file dialog, the model's stored samples, the
    // model's upgrade, the Updates pane of `updater`, the compiled-in version.
    SettingsEnvironment withDefaults(AppViewModel& model) const;
};
