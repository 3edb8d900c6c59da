/*
 * Turns the poll interval field's text into seconds and back, both ways through the caller's
 * locale.
 */
#include "ui/settings/GeneralPaneRules.h"

#include <cmath>

std::optional<double> parsePollingInterval(const QString& text, const QLocale& locale)
{
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return std::max(value, 1.0);
}

QString formatPollingInterval(double seconds, const QLocale& locale)
{
    // Shortest digits that read back as the same double.
    return locale.toString(seconds, 'g', QLocale::FloatingPointShortest);
}
