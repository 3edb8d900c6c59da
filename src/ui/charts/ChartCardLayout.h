#pragma once

// Where the parts of a chart card go in the widget: a 16-px padding, the
// header row, 8 px, and the plot section, whose plot rectangle lies beside
// the 44-px label gutter (so 60 px from the card's leading edge and 16 px
// from its trailing edge, which the deployment strip and guide line share).

#include "ui/charts/data/ChartGeometry.h"
#include "ui/charts/data/ChartSizes.h"

#include <QFont>
#include <QRectF>

struct ChartCardLayout {
    QRectF header;
    QRectF section;
    QRectF plot; // widget coordinates; may be empty or negative on a tiny card

    static constexpr double headerSpacing = 8;

    static ChartCardLayout forSize(QSizeF size, double headerHeight);
    // The header's height: the title's line, at least the hide button.
    static double headerHeight();
    // The card's height with the minimum plot section of the scale.
    static double preferredHeight(const ChartSizes& sizes);
};

// Fonts of the card at a scale.
QFont chartTitleFont();
QFont chartLegendFont();
QFont chartAxisFont(const ChartSizes& sizes);
QFont chartDayFont(const ChartSizes& sizes);
