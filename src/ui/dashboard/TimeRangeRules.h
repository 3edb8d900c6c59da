#pragma once

// The rules of the time range bar, as plain functions: the state of its
// window controls, and where its chips lie.
//
// Jump back is always enabled; jump forward and "Now" only while the window
// is panned (not live). "Now" is tinted with the status OK colour while live
// ("Already at the latest data") and with the accent while panned ("Snap to
// now"). The jump buttons' tooltips name the selected range ("Jump back 7D").
//
// Chips: one per range in the order 1H, 4H, 8H, 12H, 24H, 7D, 30D, each its
// label inset 12 left and right and 6 top and bottom, 2 apart, the group
// padded 3 on every side. A chip's whole capsule is its hit area.

#include "app/TimeRange.h"
#include "ui/shell/ThemeColors.h"

#include <QFontMetricsF>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

struct TimeRangeControls {
    bool backEnabled = true;
    bool forwardEnabled = false;
    bool nowEnabled = false;
    ThemeColor nowTint = ThemeColor::statusOK;
    QString backTooltip;
    QString forwardTooltip;
    QString nowTooltip;

    bool operator==(const TimeRangeControls&) const = default;
};

TimeRangeControls timeRangeControls(TimeRange selected, bool isLive);

struct RangeChip {
    TimeRange range;
    QString label;
    QRectF rect; // in the chip group's coordinates

    bool operator==(const RangeChip&) const = default;
};

struct RangeChipLayout {
    QList<RangeChip> chips;
    QSizeF size; // of the whole group, padding included

    // The chip under a point, if any.
    std::optional<TimeRange> rangeAt(QPointF point) const;
    QRectF rectOf(TimeRange range) const;
};

namespace rangechips {
constexpr double horizontalInset = 12;
constexpr double verticalInset = 6;
constexpr double spacing = 2;
constexpr double groupPadding = 3;
} // namespace rangechips

RangeChipLayout rangeChipLayout(const QFontMetricsF& metrics);

// Where the moving highlight stands during its 0.2 s move from one chip to
// another: `progress` 0 is the old chip, 1 the new one (eased in and out).
QRectF chipHighlightRect(const QRectF& from, const QRectF& to, double progress);
