/*
 * Works out the header's rectangles by pure arithmetic on sizes, touching no widget.
 * placeAlertsHeader() first looks for filters that fit beside the buttons, then gives the filters
 * the whole row and moves the buttons below. It fills the filters from the left and the buttons
 * from the right. The minimum and preferred widths use the same sums, so they stay in step with
 * the placement.
 */
#include "ui/shell/AlertsHeaderLayout.h"

#include <algorithm>
#include <optional>

using namespace alerts_header;

namespace {

constexpr int rowGap = 8;

struct Filters {
    bool titles = true;
    int picker = pickerWidth;
};

int pickerMinimum(const AlertsHeaderParts& parts)
{
    // Both pickers share one width, so the wider minimum applies to both.
    return std::max(parts.severity.width(), parts.category.width());
}

// 150 wide, unless an entry needs more.
int pickerPreferred(const AlertsHeaderParts& parts)
{
    return std::max(pickerWidth, pickerMinimum(parts));
}

// The count and the two pickers, with or without their titles.
int filtersWidth(const AlertsHeaderParts& parts, Filters filters)
{
    int width = parts.count.width() + spacing + filters.picker + spacing + filters.picker;
    if (filters.titles)
        width += parts.severityTitle.width() + titleGap + parts.categoryTitle.width() + titleGap;
    return width;
}

int buttonsWidth(const AlertsHeaderParts& parts)
{
    return parts.markAllRead.width() + spacing + parts.clearAll.width();
}

// The fullest filters that fit in `room`: with the titles, then without,
// then with narrower pickers.
std::optional<Filters> fitFilters(const AlertsHeaderParts& parts, int room)
{
    const Filters full { true, pickerPreferred(parts) };
    if (filtersWidth(parts, full) <= room)
        return full;
    // The width with pickers of no width is what the count and gaps take; the rest is halved
    // between the pickers. With a count 60 wide that is 84, so a room of 352 gives each picker
    // 134. That is accepted if the minimum is 120, while a room of 312 gives 114 and fails.
    const int bare = filtersWidth(parts, { false, 0 });
    const int picker = std::min(pickerPreferred(parts), (room - bare) / 2);
    if (picker >= pickerMinimum(parts))
        return Filters { false, picker };
    return std::nullopt;
}

// A part of `size` at `x`, `width` wide, centred in a row.
QRect centred(int x, int rowTop, int rowHeight, QSize size, int width)
{
    return QRect(x, rowTop + (rowHeight - size.height()) / 2, width, size.height());
}

} // namespace

AlertsHeaderPlacement placeAlertsHeader(int width, const AlertsHeaderParts& parts)
{
    const int room = width - 2 * sideMargin;
    AlertsHeaderPlacement at;
    std::optional<Filters> filters = fitFilters(parts, room - groupGap - buttonsWidth(parts));
    if (!filters) {
        at.rows = 2;
        // The search starts afresh with the full width, so titles dropped on one row can come back
        // on two. Below the minimum width nothing fits, and the narrowest filters are used even
        // though they run past the right margin.
        filters = fitFilters(parts, room).value_or(Filters { false, pickerMinimum(parts) });
    }
    at.showsTitles = filters->titles;

    int filtersHeight = std::max({ parts.count.height(), parts.severity.height(), parts.category.height() });
    if (filters->titles)
        filtersHeight = std::max({ filtersHeight, parts.severityTitle.height(), parts.categoryTitle.height() });
    const int buttonsHeight = std::max(parts.markAllRead.height(), parts.clearAll.height());
    const int firstRow = at.rows == 1 ? std::max(filtersHeight, buttonsHeight) : filtersHeight;

    const int top = verticalMargin;
    int x = sideMargin;
    at.count = centred(x, top, firstRow, parts.count, parts.count.width());
    x += parts.count.width() + spacing;
    // Each call moves x past what it placed, so the calls must follow the order on screen. Without
    // titles the title rectangle is left empty.
    const auto picker = [&](QSize titleSize, QSize pickerSize, QRect& title, QRect& box) {
        if (filters->titles) {
            title = centred(x, top, firstRow, titleSize, titleSize.width());
            x += titleSize.width() + titleGap;
        }
        box = centred(x, top, firstRow, pickerSize, filters->picker);
        x += filters->picker + spacing;
    };
    picker(parts.severityTitle, parts.severity, at.severityTitle, at.severity);
    picker(parts.categoryTitle, parts.category, at.categoryTitle, at.category);

    const int buttonsTop = at.rows == 1 ? top : top + firstRow + rowGap;
    const int buttonsRow = at.rows == 1 ? firstRow : buttonsHeight;
    const int right = width - sideMargin;
    at.clearAll = centred(right - parts.clearAll.width(), buttonsTop, buttonsRow, parts.clearAll, parts.clearAll.width());
    at.markAllRead = centred(at.clearAll.left() - spacing - parts.markAllRead.width(), buttonsTop, buttonsRow,
        parts.markAllRead, parts.markAllRead.width());
    // With filters 24 high and buttons 28 high, one row gives 8 + 28 + 8 = 44. Two rows put the
    // buttons at 8 + 24 + 8 = 40 and give 40 + 28 + 8 = 76.
    at.height = buttonsTop + buttonsRow + verticalMargin;
    return at;
}

int alertsHeaderMinimumWidth(const AlertsHeaderParts& parts)
{
    const int filters = filtersWidth(parts, { false, pickerMinimum(parts) });
    return 2 * sideMargin + std::max(filters, buttonsWidth(parts));
}

int alertsHeaderPreferredWidth(const AlertsHeaderParts& parts)
{
    return 2 * sideMargin + filtersWidth(parts, { true, pickerPreferred(parts) }) + groupGap + buttonsWidth(parts);
}
