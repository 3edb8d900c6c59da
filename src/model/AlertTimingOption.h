#pragma once

// The choices of every warm-up and recovery picker: how long a condition must
// hold before an alert fires or clears.

#include <QList>
#include <QString>

struct AlertTimingOption {
    QString label;
    qint64 seconds = 0;

    bool operator==(const AlertTimingOption&) const = default;
};

// "Off" 0, "20 seconds", "30 seconds", "1 minute", "2 minutes", "5 minutes".
const QList<AlertTimingOption>& alertTimingOptions();

// The index of the choice with exactly these seconds; -1 for any other value,
// which a picker then shows without a selection while the value stays.
int alertTimingIndex(qint64 seconds);
