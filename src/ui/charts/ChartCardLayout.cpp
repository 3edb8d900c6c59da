/*
 * Stacks a chart card's header, gap and plot section from the card size and supplies the fonts
 * that its text is measured and drawn with. The header height follows from those fonts, so font
 * and layout change together.
 */
#include "ui/charts/ChartCardLayout.h"
#include "ui/shell/TarnelTheme.h"


#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

ChartCardLayout ChartCardLayout::forSize(QSizeF size, double headerHeight)
{
    ChartCardLayout layout;
    const double p = chartCardPadding;
    layout.header = QRectF(p, p, size.width() - 2 * p, headerHeight);
    const double sectionTop = p + headerHeight + headerSpacing;
    // With 16 px padding, a 14 px header and a 200 px card, the section starts at 38 and is 146
    // high.
    layout.section = QRectF(p, sectionTop, size.width() - 2 * p, size.height() - sectionTop - p);
    layout.plot = plotRectangle(layout.section.width(), layout.section.height()).translated(layout.section.topLeft());
    return layout;
}

double ChartCardLayout::headerHeight()
{
    // Whole pixels keep the plot, and so its cached layer, on the pixel grid.
    return std::ceil(std::max({ QFontMetricsF(chartTitleFont()).height(), QFontMetricsF(chartLegendFont()).height(), 14.0 }));
}

double ChartCardLayout::preferredHeight(const ChartSizes& sizes)
{
    return std::ceil(2 * chartCardPadding + headerHeight() + headerSpacing + sizes.minimumPlotSectionHeight);
}

QFont chartTitleFont()
{
    return textFont(TextStyle::headline);
}

QFont chartLegendFont()
{
    return textFont(TextStyle::caption2);
}

QFont chartAxisFont(const ChartSizes& sizes)
{
    QFont font = monospacedFont(9);
    // QFont accepts only pixel sizes above zero, hence the floor of 1.
    font.setPixelSize(std::max(1, int(std::lround(sizes.smallFontSize))));
    return font;
}

QFont chartDayFont(const ChartSizes& sizes)
{
    QFont font = textFont(TextStyle::caption2, QFont::Bold);
    font.setPixelSize(std::max(1, int(std::lround(sizes.dayLabelFontSize))));
    return font;
}
