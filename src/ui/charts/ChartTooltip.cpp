/*
 * Turns a hover readout into finished texts, measures them, places their box and paints it. All
 * formatting happens in chartTooltipContent, so measuring and painting see the same strings, and
 * both build their fonts from the same ChartSizes. chartTooltipSize and paintChartTooltip walk the
 * content in the same order with the same gaps, so a line or gap changed in one has to change in
 * the other, or the text no longer fits its box.
 */
#include "ui/charts/ChartTooltip.h"

#include "ui/charts/ChartCardLayout.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double padding = 6;
constexpr double spacing = 3;

// The fonts of one tooltip, all at one pixel size, so that only family and weight tell its parts
// apart.
struct Fonts {
    QFont bold;
    QFont time;
    QFont medium;
    QFont regular;
    QFont value;

    explicit Fonts(const ChartSizes& sizes)
    {
        // QFont refuses pixel sizes of zero or less, hence the floor of 1. Halves round up: 10.5
        // becomes 11.
        const int px = std::max(1, int(std::lround(sizes.smallFontSize)));
        bold = textFont(TextStyle::caption, QFont::Bold);
        bold.setPixelSize(px);
        time = monospacedFont(px);
        medium = textFont(TextStyle::caption, QFont::Medium);
        medium.setPixelSize(px);
        regular = textFont(TextStyle::caption);
        regular.setPixelSize(px);
        value = monospacedFont(px, QFont::Medium);
    }
};

// Shared by measuring and painting, so that the width reserved is that of the translated text.
QString noDataText()
{
    return QCoreApplication::translate("TimeSeriesChartView", "No data at cursor");
}

double rowWidth(const ChartTooltipContent::Row& row, const Fonts& fonts)
{
    // A 5 px dot, a 4 px gap, the label, a 4 px gap, the value: a 40 px label and a 30 px value
    // need 83 px. The painter uses the same offsets.
    return 5 + 4 + QFontMetricsF(fonts.regular).horizontalAdvance(row.label) + 4
        + QFontMetricsF(fonts.value).horizontalAdvance(row.value);
}

double lineHeight(const QFont& font)
{
    return QFontMetricsF(font).height();
}

} // namespace

ChartTooltipContent chartTooltipContent(const TooltipReadout& readout, const QString& unit, const QStringList& extra,
    const ChartDateText& dates)
{
    ChartTooltipContent content;
    content.date = dates.mediumDate(readout.displayedDate);
    content.time = dates.hourMinuteSecond(readout.displayedDate);
    content.noData = readout.noData;
    // Without data the caller's extra lines are dropped along with the rows.
    if (!readout.noData) {
        for (const TooltipRow& row : readout.rows)
            content.rows.append({ row.color, row.label + QLatin1Char(':'), formatTooltipValue(row.value, unit) });
        content.extra = extra;
    }
    return content;
}

QSizeF chartTooltipSize(const ChartTooltipContent& content, const ChartSizes& sizes)
{
    const Fonts fonts(sizes);
    double width = std::max(QFontMetricsF(fonts.bold).horizontalAdvance(content.date),
        QFontMetricsF(fonts.time).horizontalAdvance(content.time));
    // Each later line adds its gap in front of itself, so none is left over below the last one.
    double height = lineHeight(fonts.bold) + spacing + lineHeight(fonts.time);
    if (content.noData) {
        width = std::max(width, QFontMetricsF(fonts.medium).horizontalAdvance(noDataText()));
        height += spacing + lineHeight(fonts.medium);
    } else {
        for (const ChartTooltipContent::Row& row : content.rows) {
            width = std::max(width, rowWidth(row, fonts));
            height += spacing + std::max(lineHeight(fonts.regular), lineHeight(fonts.value));
        }
        if (!content.extra.isEmpty()) {
            // The separator is 1 px high; the lines under it bring their own gaps.
            height += spacing + 1;
            for (const QString& line : content.extra) {
                width = std::max(width, QFontMetricsF(fonts.medium).horizontalAdvance(line));
                height += spacing + lineHeight(fonts.medium);
            }
        }
    }
    // Rounded up so that a fractional width is not cut short: 83.2 px of text with 12 px of
    // padding gives 96.
    return { std::ceil(width + 2 * padding), std::ceil(height + 2 * padding) };
}

QRectF chartTooltipBox(QPointF centre, QSizeF size, const QRectF& bounds)
{
    QRectF box(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    // Right and bottom first, so that the left and top edges win in a tiny card.
    box.moveRight(std::min(box.right(), bounds.right()));
    box.moveBottom(std::min(box.bottom(), bounds.bottom()));
    // A box 120 wide in bounds from 0 to 100 was moved to start at -20; this brings it back to 0,
    // and the 20 px too many stick out on the right.
    box.moveLeft(std::max(box.left(), bounds.left()));
    box.moveTop(std::max(box.top(), bounds.top()));
    return box;
}

void paintChartTooltip(QPainter& painter, const QRectF& box, const ChartTooltipContent& content, const ChartSizes& sizes,
    const TarnelTheme& theme)
{
    const Fonts fonts(sizes);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow 2 px below: a few widening rings of low opacity.
    painter.setPen(Qt::NoPen);
    // The rings lie on top of each other, so the shadow fades outwards: four layers of 0.0375 next
    // to the box, a single one at 4 px. The radius grows with the ring to keep the corners
    // concentric.
    for (int ring = 4; ring >= 1; --ring) {
        painter.setBrush(withOpacity(theme.color(ThemeColor::shadow), 0.15 / 4));
        painter.drawRoundedRect(box.translated(0, 2).adjusted(-ring, -ring, ring, ring), 6 + ring, 6 + ring);
    }
    painter.setBrush(theme.color(ThemeColor::window));
    painter.drawRoundedRect(box, 6, 6);

    double y = box.top() + padding;
    const double left = box.left() + padding;
    // Takes y as the top of the line and moves it on to the next one. drawText wants the baseline,
    // hence the added ascent.
    auto textLine = [&](const QFont& font, const QColor& color, const QString& text) {
        const QFontMetricsF m(font);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QPointF(left, y + m.ascent()), text);
        y += m.height() + spacing;
    };
    textLine(fonts.bold, theme.color(ThemeColor::label), content.date);
    textLine(fonts.time, theme.color(ThemeColor::secondaryLabel), content.time);
    if (content.noData) {
        textLine(fonts.medium, theme.text(ThemeColor::orange), noDataText());
    } else {
        for (const ChartTooltipContent::Row& row : content.rows) {
            const QFontMetricsF label(fonts.regular);
            // The taller of the two fonts sets the row's height, as in chartTooltipSize.
            const double h = std::max(label.height(), lineHeight(fonts.value));
            painter.setPen(Qt::NoPen);
            painter.setBrush(row.color);
            painter.drawEllipse(QRectF(left, y + h / 2 - 2.5, 5, 5));
            painter.setFont(fonts.regular);
            painter.setPen(theme.color(ThemeColor::label));
            // Centres the label in the row: with h 14, ascent 10 and descent 3 the baseline is 7 +
            // 3.5 = 10.5 px below y. The value is drawn on the same baseline, so the two fonts
            // line up.
            const double baseline = y + h / 2 + (label.ascent() - label.descent()) / 2;
            painter.drawText(QPointF(left + 9, baseline), row.label);
            painter.setFont(fonts.value);
            painter.drawText(QPointF(left + 9 + label.horizontalAdvance(row.label) + 4, baseline), row.value);
            y += h + spacing;
        }
        if (!content.extra.isEmpty()) {
            painter.fillRect(QRectF(left, y, box.width() - 2 * padding, 1),
                withOpacity(theme.color(ThemeColor::secondaryLabel), 0.2));
            y += 1 + spacing;
            for (const QString& line : content.extra)
                textLine(fonts.medium, theme.color(ThemeColor::secondaryLabel), line);
        }
    }
    painter.restore();
}
