#pragma once

// The texts of a server's detail view, as plain functions: percentages, whole
// megabytes and seconds, load figures, addresses, container figures and the
// extra lines of the memory and disk chart tooltips.
//
// A figure that is not a finite number (or, where a whole number is shown,
// does not fit a 64-bit integer) reads "—": a hand-edited or broken sample
// must never turn into a made-up number.

#include "model/Server.h"
#include "model/ServerStats.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace detail {

// The dash shown for a figure that cannot be shown.
QString missingFigure();

// "<0.1%" above 0 and below 0.1, else "%.1f%%": 0 → "0.0%", 0.1 → "0.1%".
QString percentText(double percent);
// The value truncated toward zero, without separators.
QString wholeNumberText(double value);
// "2048MB / 4096MB"
QString memorySubline(double usedMB, double totalMB);
// "%.2f"
QString loadValueText(double value);
// The load card's value and subline ("0.48   0.40"); none under three values.
struct LoadCardText {
    QString value;
    QString subline;
    bool operator==(const LoadCardText&) const = default;
};
std::optional<LoadCardText> loadCardText(const QList<double>& loadAverage);
// The status bar's load: the values joined by " · "; none under three values.
std::optional<QString> statusBarLoadText(const QList<double>& loadAverage);
// The System panel's load: the values joined by two blanks; none under three.
std::optional<QString> systemLoadText(const QList<double>& loadAverage);
// Whole seconds and "s": 7.9 → "7s".
QString pollIntervalText(double seconds);
// "user@host:22"
QString sshTargetText(const Server& server);
// "via user@jump:22"; none without a jump host name.
std::optional<QString> jumpHostText(const Server& server);

// A container's memory in the size formatter's units: "0.5M", "512.0M",
// "1.5G"; CPU as percentText.
QString containerMemoryText(double megabytes);
// The image name after its last "/": "team/app:1.4" → "app:1.4".
QString shortImageName(const QString& image);

// The alert panel's slider value: the whole number and "%" (72.5 → "72%").
QString thresholdValueText(double percent);

// Extra tooltip lines of the memory and disk charts at a date (seconds since
// 1970): the nearest sample's figures (the first of equally near ones).
QStringList memoryTooltipLines(const QList<ServerStats>& samples, double date);
QStringList diskTooltipLines(const QList<ServerStats>& samples, const QString& mountPoint, double date);

} // namespace detail
