#pragma once

// How the detail toolbar's snooze and alerts buttons look, as plain
// functions. The snooze button, first match wins:
//
//   sounding (any server's alert sound plays) → "speaker.slash.fill", red,
//       "Silence Alert"; a click silences
//   snoozed → "moon.zzz.fill", orange, "Snoozed (1h 5m)"; a click unsnoozes
//   idle    → "moon.zzz", the label colour, "Snooze 15 min"; a click snoozes
//
// Its menu: "Silence Alert" while sounding; "Snoozed for …" and "Unsnooze"
// while snoozed; then the durations under "Change duration" while snoozed,
// else under "Snooze alerts".

#include "ui/shell/ThemeColors.h"

#include <QString>

#include <optional>

enum class SnoozeControlMode { sounding, snoozed, idle };

struct SnoozeControlLook {
    SnoozeControlMode mode = SnoozeControlMode::idle;
    QString symbol;
    ThemeColor color = ThemeColor::label;
    QString helpText;
    bool operator==(const SnoozeControlLook&) const = default;
};

// `remaining` is the model's remaining text (none reads as empty).
SnoozeControlLook snoozeControlLook(bool sounding, bool snoozed, const std::optional<QString>& remaining);

// The inert menu line "Snoozed for 1h 5m"; none without a remaining text.
std::optional<QString> snoozedForText(const std::optional<QString>& remaining);
QString snoozeSectionTitle(bool snoozed);

// The alerts button: "bell.fill" in the label colour with "Alerts on — edit
// thresholds", or "bell.slash" in the tertiary colour with "Alerts off — turn
// on and edit thresholds".
struct AlertsButtonLook {
    QString symbol;
    ThemeColor color = ThemeColor::label;
    QString helpText;
    bool operator==(const AlertsButtonLook&) const = default;
};
AlertsButtonLook alertsButtonLook(bool alertsEnabled);
