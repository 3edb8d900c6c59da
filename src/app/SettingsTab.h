#pragma once

// The panes of the settings window, in order.
enum class SettingsTab { general, appearance, data, history, updates, daemon, about };
