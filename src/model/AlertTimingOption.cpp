/*
 * Keeps one shared list of timing choices, built on the first call, and finds a choice by
 * comparing seconds exactly: 60 gives index 3, while 45 gives -1. Reordering the list changes
 * these indexes.
 */
#include "model/AlertTimingOption.h"

const QList<AlertTimingOption>& alertTimingOptions()
{
    static const QList<AlertTimingOption> options {
        { QStringLiteral("Off"), 0 },
        { QStringLiteral("20 seconds"), 20 },
        { QStringLiteral("30 seconds"), 30 },
        { QStringLiteral("1 minute"), 60 },
        { QStringLiteral("2 minutes"), 120 },
        { QStringLiteral("5 minutes"), 300 },
    };
    return options;
}

int alertTimingIndex(qint64 seconds)
{
    const QList<AlertTimingOption>& options = alertTimingOptions();
    for (int i = 0; i < options.size(); ++i)
        if (options.at(i).seconds == seconds)
            return i;
    return -1;
}
