#pragma once

// The layout numbers of the dashboard's rows and their column header, so
// that titles and cells line up and tests can find every part.
//
// A row, inset 14 left and right and 10 top and bottom (the header 8): the
// name column of 200 (status dot 8, the name, the jump host mark), then the
// three metric cells sharing the middle equally, then the trailing column
// (update badge, container badge, sample age, right-aligned). Columns are 12
// apart. A cell is its figure (48 wide) and, 10 after it, a bar 6 high.
//
// The trailing column is one width for the whole list: at least 110, and
// wide enough for the badges that some row shows plus the widest age (such
// as "59 min. ago"), so that every row's cells stand under the header's
// titles.

#include <QFont>
#include <QRectF>
#include <QString>

#include <array>

namespace rowlayout {
constexpr double horizontalInset = 14;
constexpr double rowVerticalInset = 10;
constexpr double headerVerticalInset = 8;
constexpr double columnSpacing = 12;
constexpr double nameColumnWidth = 200;
constexpr double minimumTrailingWidth = 110;
constexpr double dotSize = 8;
constexpr double nameSpacing = 8;
constexpr double cellTextWidth = 48;
constexpr double cellSpacing = 10;
constexpr double barHeight = 6;
constexpr double trailingSpacing = 8;
constexpr double selectionRadius = 8;
} // namespace rowlayout

// The fonts of a row's parts.
struct ServerRowFonts {
    QFont name;
    QFont jumpHost;
    QFont caption;     // error and waiting texts
    QFont cell;        // the theme's numeric font
    QFont badge;       // "Update"
    QFont badgeSymbol;
    QFont containers;
    QFont age;
    QFont headerTitle;

    static ServerRowFonts current();
};

struct MetricCellGeometry {
    QRectF text;
    QRectF bar;
};

struct ServerRowGeometry {
    QRectF content;   // the row less its insets
    QRectF dot;
    QRectF name;      // room for the name (the jump mark follows the name's text)
    QRectF middle;    // error or waiting text
    std::array<MetricCellGeometry, 3> cells;
    QRectF trailing;
};

ServerRowGeometry serverRowGeometry(const QRectF& row, double trailingWidth);
// The header's titles over the same columns: SYSTEM, then CPU, MEMORY, DISK.
std::array<QRectF, 4> headerTitleRects(const QRectF& row, double trailingWidth);

double serverRowHeight(const ServerRowFonts& fonts);
double headerRowHeight(const ServerRowFonts& fonts);

// The parts of the trailing column, right to left from its right edge.
struct TrailingGeometry {
    QRectF updateBadge;    // empty when not shown
    QRectF containerBadge; // empty when not shown
    QRectF age;            // empty when not shown
};
TrailingGeometry trailingGeometry(const QRectF& trailing, bool updateBadge, const QString* containers,
    const QString* age, const ServerRowFonts& fonts);

double updateBadgeWidth(const ServerRowFonts& fonts);
double containerBadgeWidth(const QString& count, const ServerRowFonts& fonts);
double trailingColumnWidth(bool anyUpdateBadge, bool anyContainers, const ServerRowFonts& fonts);
