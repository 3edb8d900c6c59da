#pragma once

// The live status of a server's detail header, as a plain function of the
// newest sample's time, the last connection error and the present moment
// (the model's clock): first match wins.
//
//   connection error           → "Connection failed", red
//   no sample yet              → "Waiting for first data", gray
//   age > 3 × poll interval    → "Data stale", red
//   age > 1.5 × poll interval  → "Slow to update", orange
//   otherwise                  → "Online", green
//
// `late` (age > 1.5 × interval, whatever the row) colours the "Updated" line.
// A sample from the future is "Online".

#include "ui/shell/ThemeColors.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct HeaderStatus {
    QString label;
    ThemeColor color = ThemeColor::green;
    bool late = false;
    bool operator==(const HeaderStatus&) const = default;
};

HeaderStatus headerStatus(const std::optional<QDateTime>& sampleTime, bool hasConnectionError,
    double pollingInterval, const QDateTime& now);

// How often the header looks at the clock again.
inline constexpr int headerStatusTickMs = 15000;
