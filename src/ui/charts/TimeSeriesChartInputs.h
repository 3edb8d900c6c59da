#pragma once

// What a caller hands a chart card: title, series, unit, ranges, the gaps to
// respect, the loading flag and the callbacks for panning, extra tooltip
// lines and hiding. The card never moves its window itself: it asks onPan
// and the new window arrives as new inputs.

#include "ui/charts/data/ChartTypes.h"

#include <QStringList>

#include <functional>

struct TimeSeriesChartInputs {
    QString title;
    QList<ChartSeries> series; // drawn and listed in this order
    QString unit;              // "%" formats as percent; another is appended to tooltip values
    std::optional<ValueRange> yRange; // none: automatic
    ChartWindow timeWindow;
    std::function<void(double seconds)> onPan; // positive: later; none: no panning
    std::function<QStringList(double date)> tooltipExtra;
    QList<DataGap> dataGaps; // ascending by start
    bool isLoading = false;
    std::function<void()> onHide; // present: the header has a hide button
    QString hideName; // what a screen reader calls the hide button; empty: "Hide this chart"
};
