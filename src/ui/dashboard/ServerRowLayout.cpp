/*
 * Turns a row's rectangle, the trailing column's width and a set of fonts into the rectangles of
 * the row's parts; nothing is painted or kept here. The list first measures one trailing width
 * from the fonts and the badges in use. That same width then goes into the geometry of the server
 * rows and the header, which is what keeps titles above their cells. The trailing parts are placed
 * last, inside the trailing rectangle the row geometry gives. Badge widths are measured by the
 * same functions for the column and for the parts, so both agree.
 */
#include "ui/dashboard/ServerRowLayout.h"

#include "ui/dashboard/ServerRowState.h"
#include "ui/dashboard/TextFitting.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

using namespace rowlayout;

namespace {

constexpr double badgeHorizontalInset = 7;
constexpr double badgeVerticalInset = 3;
constexpr double badgeSymbolSize = 11;
constexpr double badgeSymbolSpacing = 4;
constexpr double containerSymbolSize = 10;
constexpr double containerSymbolSpacing = 3;

} // namespace

// Fonts are copied out of the theme in force, so a set taken before a theme change stays as it was
// until this is called again.
ServerRowFonts ServerRowFonts::current()
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    ServerRowFonts fonts;
    fonts.name = textFont(TextStyle::body, QFont::Medium);
    fonts.jumpHost = textFont(TextStyle::caption2);
    fonts.caption = textFont(TextStyle::caption);
    fonts.cell = theme.numericFont;
    QFont badge = textFont(TextStyle::caption2, QFont::DemiBold);
    // Replaces the text style's own size; the weight stays.
    badge.setPixelSize(10);
    fonts.badge = trackedFont(badge, 0.2);
    fonts.badgeSymbol = textFont(TextStyle::caption, QFont::DemiBold);
    fonts.containers = monospacedFont(textPixelSize(TextStyle::caption), QFont::Medium);
    fonts.age = textFont(TextStyle::caption2);
    QFont header = textFont(TextStyle::caption2, QFont::DemiBold);
    header.setPixelSize(10);
    fonts.headerTitle = trackedFont(header, 0.8);
    return fonts;
}

// A row 600 wide from x 0 with a trailing width of 110 has content from 14 to 586, the middle from
// 226 to 464 and cells 71.3 wide, each a figure of 48, a gap of 10 and a bar of 13.3.
ServerRowGeometry serverRowGeometry(const QRectF& row, double trailingWidth)
{
    ServerRowGeometry g;
    g.content = row.adjusted(horizontalInset, rowVerticalInset, -horizontalInset, -rowVerticalInset);
    const QRectF& c = g.content;
    const double midY = c.center().y();
    g.dot = QRectF(c.left(), midY - dotSize / 2, dotSize, dotSize);
    g.name = QRectF(g.dot.right() + nameSpacing, c.top(), nameColumnWidth - dotSize - nameSpacing, c.height());
    const double middleLeft = c.left() + nameColumnWidth + columnSpacing;
    // In a row too narrow for its columns the middle shrinks to zero width here instead of getting
    // a negative one.
    const double middleRight = std::max(middleLeft, c.right() - trailingWidth - columnSpacing);
    g.middle = QRectF(middleLeft, c.top(), middleRight - middleLeft, c.height());
    g.trailing = QRectF(c.right() - trailingWidth, c.top(), trailingWidth, c.height());
    const double cellWidth = std::max(0.0, (g.middle.width() - 2 * columnSpacing) / 3);
    for (int i = 0; i < 3; ++i) {
        const double left = middleLeft + i * (cellWidth + columnSpacing);
        // A cell narrower than 48 gives its whole width to the figure, and the bar below then
        // comes out at zero width.
        const double textWidth = std::min(cellTextWidth, cellWidth);
        g.cells[i].text = QRectF(left, c.top(), textWidth, c.height());
        const double barLeft = left + textWidth + cellSpacing;
        g.cells[i].bar = QRectF(barLeft, midY - barHeight / 2, std::max(0.0, left + cellWidth - barLeft), barHeight);
    }
    return g;
}

std::array<QRectF, 4> headerTitleRects(const QRectF& row, double trailingWidth)
{
    const QRectF content = row.adjusted(horizontalInset, headerVerticalInset, -horizontalInset, -headerVerticalInset);
    // The same columns as a row's of the same width; only their left and right matter.
    const ServerRowGeometry g = serverRowGeometry(row, trailingWidth);
    std::array<QRectF, 4> titles;
    titles[0] = QRectF(content.left(), content.top(), nameColumnWidth, content.height());
    for (int i = 0; i < 3; ++i) {
        const QRectF& text = g.cells[i].text;
        // The title spans figure and bar together, from the figure's left edge to the bar's right
        // edge.
        titles[i + 1] = QRectF(text.left(), content.top(), g.cells[i].bar.right() - text.left(), content.height());
    }
    return titles;
}

double serverRowHeight(const ServerRowFonts& fonts)
{
    // The tallest of the three fonts decides, so the height is the same whether a row shows cells,
    // an error or the waiting text.
    const double content = std::max({ textLineHeight(fonts.name), textLineHeight(fonts.cell), textLineHeight(fonts.caption) });
    return content + 2 * rowVerticalInset;
}

double headerRowHeight(const ServerRowFonts& fonts)
{
    return textLineHeight(fonts.headerTitle) + 2 * headerVerticalInset;
}

double updateBadgeWidth(const ServerRowFonts& fonts)
{
    return 2 * badgeHorizontalInset + badgeSymbolSize + badgeSymbolSpacing + textAdvance(fonts.badge, updateBadgeText());
}

double containerBadgeWidth(const QString& count, const ServerRowFonts& fonts)
{
    return containerSymbolSize + containerSymbolSpacing + textAdvance(fonts.containers, count);
}

// A null count or age means that part is not shown. Widths are summed first, because the parts are
// right-aligned but placed from left to right; the second pass must therefore use the same widths
// and gaps as the first.
TrailingGeometry trailingGeometry(const QRectF& trailing, bool updateBadge, const QString* containers,
    const QString* age, const ServerRowFonts& fonts)
{
    // Laid out from the leading side of what is shown, ending at the column's right edge.
    TrailingGeometry g;
    const double midY = trailing.center().y();
    const double badgeHeight = textLineHeight(fonts.badge) + 2 * badgeVerticalInset;
    double width = 0;
    if (updateBadge)
        width += updateBadgeWidth(fonts);
    // A gap is added only when something already stands to the left, so a lone part touches the
    // right edge.
    if (containers)
        width += (width > 0 ? trailingSpacing : 0) + containerBadgeWidth(*containers, fonts);
    double ageWidth = 0;
    if (age) {
        // Only the age gives way when space is short. In a column of 110 with a container badge of
        // 30 and no update badge, 110 - 30 - 8 leaves 72 for it, and an age of 80 is cut to 72.
        const double room = std::max(0.0, trailing.width() - width - (width > 0 ? trailingSpacing : 0));
        ageWidth = std::min(textAdvance(fonts.age, *age), room);
        width += (width > 0 ? trailingSpacing : 0) + ageWidth;
    }
    double x = trailing.right() - width;
    if (updateBadge) {
        g.updateBadge = QRectF(x, midY - badgeHeight / 2, updateBadgeWidth(fonts), badgeHeight);
        x = g.updateBadge.right() + trailingSpacing;
    }
    if (containers) {
        g.containerBadge = QRectF(x, trailing.top(), containerBadgeWidth(*containers, fonts), trailing.height());
        x = g.containerBadge.right() + trailingSpacing;
    }
    if (age)
        g.age = QRectF(x, trailing.top(), ageWidth, trailing.height());
    return g;
}

// The flags tell whether some row in the list shows that badge, not whether a particular row does.
double trailingColumnWidth(bool anyUpdateBadge, bool anyContainers, const ServerRowFonts& fonts)
{
    // The widest ages of each unit the relative time uses.
    double width = 0;
    for (const char* age : { "59 sec. ago", "59 min. ago", "23 hr. ago", "6 days ago", "4 wk. ago", "11 mo. ago" })
        width = std::max(width, textAdvance(fonts.age, QString::fromLatin1(age)));
    // Room is kept for three digits; a wider count takes its extra width from the age.
    if (anyContainers)
        width += trailingSpacing + containerBadgeWidth(QStringLiteral("999"), fonts);
    if (anyUpdateBadge)
        width += trailingSpacing + updateBadgeWidth(fonts);
    return std::max(minimumTrailingWidth, width);
}
