#pragma once

// Where things go inside the chart card's plot section: the plot rectangle
// beside the 44-px label gutter, the mapping of dates and values to pixels,
// the line segments of a series and the geometry of one band bucket. The card
// paints exactly what these functions return.

#include "ui/charts/data/ChartTypes.h"

#include <QRectF>

inline constexpr double chartGutterWidth = 44;
inline constexpr double chartPlotTopInset = 10;
inline constexpr double chartPlotBottomInset = 36; // the two label rows
// The card's own padding around header and plot section.
inline constexpr double chartCardPadding = 16;

// The plot rectangle of a plot section of the given size, in section
// coordinates. Width or height may come out 0 or less on a tiny card.
QRectF plotRectangle(double sectionWidth, double sectionHeight);

// Dates and values to plot-rectangle pixels for one window and value range.
class ChartMapping {
public:
    ChartMapping(ChartWindow window, ValueRange range, double width, double height)
        : m_window(window), m_range(range), m_width(width), m_height(height)
    {
    }

    // Not clamped: dates outside the window fall outside 0 ... width.
    double x(double date) const { return (date - m_window.start) / m_window.span() * m_width; }
    // Gridlines: unclamped.
    double gridY(double value) const { return (1 - (value - m_range.lower) / m_range.span()) * m_height; }
    // Data: limited to the plot, so values beyond the range run along its edge.
    double dataY(double value) const;

    // Anything at all is drawn only for a window and plot of positive size.
    bool isDrawable() const;

    ChartWindow window() const { return m_window; }
    ValueRange range() const { return m_range; }
    double width() const { return m_width; }
    double height() const { return m_height; }

private:
    ChartWindow m_window;
    ValueRange m_range;
    double m_width;
    double m_height;
};

// The runs drawn as lines and areas: the raw runs when the series has them;
// none for a band-only series; otherwise its data split where a recorded gap
// lies wholly between two neighbouring points. Points without a finite date
// and value are left out, and they end the run they were in.
QList<ChartRun> lineSegments(const ChartSeries& series, const QList<DataGap>& gaps);

// One band bucket cut to the window: the filled box, the whisker at its
// middle and the average mark (at least 2 px long, kept inside the plot).
struct BandGeometry {
    double x0 = 0;
    double x1 = 0;
    double yLow = 0;
    double yHigh = 0;
    double yAverage = 0;
    double whiskerX = 0;
    double markFrom = 0;
    double markTo = 0;
};

// Nothing for a bucket wholly outside the window or with a value that is
// not finite.
std::optional<BandGeometry> bandGeometry(const RetainedChartPoint& point, const ChartMapping& mapping);
