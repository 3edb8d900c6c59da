#pragma once

// Where the Alerts page's header puts its parts at a given width: the alert
// count, the Severity and Category pickers each after its title, then (at the
// trailing edge) "Mark All Read" and "Clear All", 12 apart and the two groups
// at least 24 apart, inset 16 at the sides and 8 above and below. When the row is too narrow for all of it, the
// titles go first (each picker keeps its title as its accessible name and its
// first entry says what it filters), then the pickers narrow from 150 down to
// what shows their longest entry, and last the two buttons move to a second
// row. No part ever lies over another.
//
//   const AlertsHeaderPlacement at = placeAlertsHeader(width(), parts);
//   severity->setGeometry(at.severity);

#include <QRect>
#include <QSize>

// The sizes the parts ask for at the current font. A picker's width is the
// narrowest that shows its longest entry; the header makes it wider.
struct AlertsHeaderParts {
    QSize count;
    QSize severityTitle;
    QSize severity;
    QSize categoryTitle;
    QSize category;
    QSize markAllRead;
    QSize clearAll;
};

struct AlertsHeaderPlacement {
    QRect count;
    QRect severityTitle; // empty while the titles are hidden
    QRect severity;
    QRect categoryTitle;
    QRect category;
    QRect markAllRead;
    QRect clearAll;
    bool showsTitles = true;
    int rows = 1;
    int height = 0;
};

namespace alerts_header {
inline constexpr int sideMargin = 16;
inline constexpr int verticalMargin = 8;
inline constexpr int spacing = 12;
inline constexpr int groupGap = 24; // between the filters and the buttons
inline constexpr int titleGap = 6;
inline constexpr int pickerWidth = 150;
} // namespace alerts_header

AlertsHeaderPlacement placeAlertsHeader(int width, const AlertsHeaderParts& parts);

// The narrowest header that keeps every part whole on one row or two.
int alertsHeaderMinimumWidth(const AlertsHeaderParts& parts);
// The width that shows everything on one row with the titles.
int alertsHeaderPreferredWidth(const AlertsHeaderParts& parts);
