#pragma once

// What an upgrade of every outdated collector daemon did, one count per
// outcome. The model's bulk upgrade returns it; the dashboard's banner and
// the settings' daemon pane each word it in their own way.

struct DaemonUpgradeCounts {
    int succeeded = 0;
    int failed = 0;
    int warned = 0; // succeeded, with a warning from the installer
    bool operator==(const DaemonUpgradeCounts&) const = default;
};
