/*
 * Works out what the editor enables, how tall it is, how its numbers are read and written, and
 * which words it shows. Each result depends only on the arguments, so no order of calls is needed.
 * The reading functions return nothing for unusable text, and their writing counterparts leave out
 * the group separators that the readers reject, so a shown number can be read back in the same
 * locale.
 */
#include "ui/editor/EditorRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace editor_rules {

EditorControls controls(const Server& server, bool isTesting, bool isRemoving)
{
    const bool hasHost = !server.hostname.isEmpty();
    const bool hasName = !server.name.isEmpty();
    EditorControls c;
    // Only a test locks the fields and the new-key button; the other controls are blocked by a
    // removal as well. A host is enough for testing, while saving also needs a name.
    c.content = !isTesting;
    c.cancel = !isTesting && !isRemoving;
    c.testConnection = hasHost && !isTesting && !isRemoving;
    c.save = hasName && hasHost && !isTesting && !isRemoving;
    c.trustNewKey = !isTesting;
    c.removeButton = !isTesting && !isRemoving;
    c.removeToggle = !isTesting && !isRemoving;
    c.dismiss = !isTesting && !isRemoving;
    return c;
}

QString title(bool isNew)
{
    return isNew ? QStringLiteral("Add Server") : QStringLiteral("Edit Server");
}

QString categoryName(AdvancedCategory category)
{
    return category == AdvancedCategory::monitoring ? QStringLiteral("Monitoring") : QStringLiteral("Jump Host");
}

int idealHeight(bool showAdvanced)
{
    return showAdvanced ? 680 : 460;
}

int fittedHeight(bool showAdvanced, int advancedShownHeight, int screenRoom)
{
    // With the advanced card closed, a need of 500 grows the ideal 460 to 500. A need of 1300 is
    // cut to 1100, or to 900 when the screen has room for only 900.
    const int height = std::max(idealHeight(showAdvanced), advancedShownHeight);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires: with room for 400, both bounds are 440.
    return std::clamp(height, minimumHeight, std::max(minimumHeight, std::min(maximumHeight, screenRoom)));
}

std::optional<double> parsedInterval(const QString& text, const QLocale& locale)
{
    QLocale reading = locale;
    // In a US English locale "1,000" therefore gives nothing instead of 1000.
    reading.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = reading.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Both 0.25 and -3 become 1. A NaN would pass through std::max unchanged, so it has to be
    // turned away before this.
    return std::max(value, 1.0);
}

QString intervalText(double seconds, const QLocale& locale)
{
    QLocale writing = locale;
    writing.setNumberOptions(QLocale::OmitGroupSeparator);
    // Writes the fewest digits that read back as the same double, without an exponent: 2.5 gives
    // "2.5" and 60 gives "60" in an English locale.
    return writing.toString(seconds, 'f', QLocale::FloatingPointShortest);
}

std::optional<qint64> parsedPort(const QString& text, const QLocale& locale)
{
    QLocale reading = locale;
    reading.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const qint64 value = reading.toLongLong(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    // No port range is applied: 0 and 70000 come back as typed. Only a number too large for 64
    // bits has failed by now.
    return value;
}

QString portText(qint64 port, const QLocale& locale)
{
    QLocale writing = locale;
    writing.setNumberOptions(QLocale::OmitGroupSeparator);
    return writing.toString(port);
}

QString thresholdText(double level)
{
    // Stored levels are finite; an enormous one is shown at the integer limit
    // rather than converted out of range.
    const double truncated = std::trunc(level);
    // A NaN fails both comparisons and the finite test, so it keeps this 0; infinities are caught
    // by the comparisons.
    long long whole = 0;
    // The bound lies just under 2^63, about 9.22e18, from where the cast to long long would be
    // undefined.
    if (truncated >= 9.2e18)
        whole = std::numeric_limits<long long>::max();
    else if (truncated <= -9.2e18)
        whole = std::numeric_limits<long long>::min();
    else if (std::isfinite(truncated))
        whole = static_cast<long long>(truncated);
    char text[32];
    std::snprintf(text, sizeof text, "%lld%%", whole);
    return QString::fromLatin1(text);
}

int thresholdSliderPosition(double level)
{
    if (!std::isfinite(level))
        return 0;
    // Rounds where thresholdText() truncates: a level of 72.5 puts the slider at 73 while the text
    // says 72%.
    return int(std::lround(std::clamp(level, 0.0, 100.0)));
}

double snappedThreshold(int position)
{
    const int clamped = std::clamp(position, 0, 100);
    // Dividing by 5.0 keeps the fraction for rounding: 72 gives 14.4, so 70, and 73 gives 14.6, so
    // 75. Integer division would snap both down to 70.
    return 5.0 * std::round(clamped / 5.0);
}

QString passwordPlaceholder(bool hasSavedPassword)
{
    return hasSavedPassword ? QStringLiteral("Leave blank to keep saved password") : QStringLiteral("SSH login password");
}

QString passwordPlaceholder(SavedPassword saved)
{
    if (saved == SavedPassword::locked)
        return QStringLiteral("Saved password locked in the keyring");
    return passwordPlaceholder(saved == SavedPassword::saved);
}

QString keyringLockedNote()
{
    return QStringLiteral("The keyring is locked, so the saved password can't be read.");
}

QString askAgainTitle()
{
    return QStringLiteral("Ask Again");
}

QString keyringLockedTestText()
{
    // Put together from the note and the button's own title, so the message keeps naming the
    // button as it is labelled.
    return keyringLockedNote() + QStringLiteral(" Choose ") + askAgainTitle()
        + QStringLiteral(" to unlock it, or type the password.");
}

QString keyCaption()
{
    return QStringLiteral("Passphrase-protected keys must be added to ssh-agent first — see Settings → General → SSH authentication.");
}

QString jumpHostCaption()
{
    return QStringLiteral("The target server only needs to allow SSH from the jump host's IP.");
}

QString daemonInstallTitle()
{
    return QStringLiteral("Install the Tarnel daemon");
}

QString daemonInstallText()
{
    return QStringLiteral("A tiny helper that collects stats on the server itself, so your history keeps growing even "
                          "when this computer is asleep.");
}

QString removalTitle(const QString& serverName)
{
    return QStringLiteral("Remove ") + serverName + QLatin1Char('?');
}

QString removalMessage(bool removeRemoteData)
{
    if (removeRemoteData)
        return QStringLiteral("This permanently deletes this server and its local history and alerts, and removes the "
                              "daemon and all collected metrics from the remote server.");
    return QStringLiteral("This permanently deletes this server and its local history and alerts from Tarnel. Any "
                          "remote daemon and metrics will remain on the server.");
}

QString removalErrorText(const QString& description)
{
    return QStringLiteral("Could not finish removing the server: ") + description;
}

} // namespace editor_rules
