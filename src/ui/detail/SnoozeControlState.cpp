/*
 * Picks the symbol, colour and text of the snooze and alerts buttons from plain arguments. It
 * keeps no state, so the same input gives the same look.
 */
#include "ui/detail/SnoozeControlState.h"

SnoozeControlLook snoozeControlLook(bool sounding, bool snoozed, const std::optional<QString>& remaining)
{
    // Tested before snoozed, so with both flags true the button still offers to silence the sound.
    if (sounding)
        return { SnoozeControlMode::sounding, QStringLiteral("speaker.slash.fill"), ThemeColor::red,
            QStringLiteral("Silence Alert") };
    // A missing remaining text still gives the snoozed look, reading "Snoozed ()".
    if (snoozed)
        return { SnoozeControlMode::snoozed, QStringLiteral("moon.zzz.fill"), ThemeColor::orange,
            QStringLiteral("Snoozed (") + remaining.value_or(QString()) + QLatin1Char(')') };
    return { SnoozeControlMode::idle, QStringLiteral("moon.zzz"), ThemeColor::label,
        QStringLiteral("Snooze 15 min") };
}

std::optional<QString> snoozedForText(const std::optional<QString>& remaining)
{
    // Only a missing value drops the line; an empty string would still give "Snoozed for " with
    // nothing after it.
    if (!remaining)
        return std::nullopt;
    return QStringLiteral("Snoozed for ") + *remaining;
}

QString snoozeSectionTitle(bool snoozed)
{
    return snoozed ? QStringLiteral("Change duration") : QStringLiteral("Snooze alerts");
}

AlertsButtonLook alertsButtonLook(bool alertsEnabled)
{
    if (alertsEnabled)
        return { QStringLiteral("bell.fill"), ThemeColor::label, QStringLiteral("Alerts on — edit thresholds") };
    return { QStringLiteral("bell.slash"), ThemeColor::tertiaryLabel,
        QStringLiteral("Alerts off — turn on and edit thresholds") };
}
