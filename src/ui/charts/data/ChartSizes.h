#pragma once

// Every size of the chart card that grows with the chart size setting: a base
// value in logical pixels times 0.9, 1.0, 1.2 or 1.4. Fixed insets (the
// 44-px label gutter, 10 px above and 36 px below the plot) do not scale.

#include "model/AppSettings.h"

struct ChartSizes {
    double multiplier = 1;
    double minimumPlotSectionHeight = 140;
    double timeLabelSlotWidth = 80;
    double timeLabelCharacterWidth = 5.58; // estimated, for edge clamping
    double timeLabelRowOffset = 10;        // label centres below the plot
    double dayLabelRowOffset = 24;
    double dayLabelFontSize = 8;
    double smallFontSize = 9; // axis labels and tooltip texts

    static ChartSizes forScale(ChartUIScale scale)
    {
        const double m = multiplierOf(scale);
        return { m, 140 * m, 80 * m, 5.58 * m, 10 * m, 24 * m, 8 * m, 9 * m };
    }

    static double multiplierOf(ChartUIScale scale)
    {
        switch (scale) {
        case ChartUIScale::small: return 0.9;
        case ChartUIScale::standard: return 1.0;
        case ChartUIScale::large: return 1.2;
        case ChartUIScale::larger: return 1.4;
        }
        return 1.0;
    }
};
