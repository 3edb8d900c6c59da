/*
 * Turns the selected time range and the live flag into plain values for a widget: button states, a
 * tint and tooltips, and a row of chip rectangles. The layout is measured once from the font
 * metrics; hit-testing and lookup then read the same list of rectangles. Nothing is kept between
 * calls, so a changed font needs a new layout.
 */
#include "ui/dashboard/TimeRangeRules.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

QString rangeText(const char* text)
{
    return QCoreApplication::translate("TimeRangeBar", text);
}

// Inside the capsule drawn in `rect`: its straight middle or one of its round ends.
bool capsuleContains(const QRectF& rect, QPointF point)
{
    if (!rect.contains(point))
        return false;
    const double r = std::min(rect.width(), rect.height()) / 2;
    // The nearest point on the capsule's middle line; the point is inside when it lies within r of
    // it. In a 60 by 20 rect at the origin, (2, 2) clamps to (10, 10): 64 + 64 = 128 is more than
    // 100, so the corner misses.
    const double cx = std::clamp(point.x(), rect.left() + r, rect.right() - r);
    const double cy = std::clamp(point.y(), rect.top() + r, rect.bottom() - r);
    const double dx = point.x() - cx;
    const double dy = point.y() - cy;
    return dx * dx + dy * dy <= r * r;
}

} // namespace

TimeRangeControls timeRangeControls(TimeRange selected, bool isLive)
{
    TimeRangeControls controls;
    const QString label = timeRangeLabel(selected);
    controls.backEnabled = true;
    controls.forwardEnabled = !isLive;
    controls.nowEnabled = !isLive;
    controls.nowTint = isLive ? ThemeColor::statusOK : ThemeColor::accent;
    controls.backTooltip = rangeText("Jump back %1").arg(label);
    controls.forwardTooltip = rangeText("Jump forward %1").arg(label);
    controls.nowTooltip = isLive ? rangeText("Already at the latest data") : rangeText("Snap to now");
    return controls;
}

RangeChipLayout rangeChipLayout(const QFontMetricsF& metrics)
{
    // Qualified: the files of this library compile together, and another
    // one's file-wide using-directive brings its own insets.
    using rangechips::groupPadding;
    using rangechips::spacing;
    RangeChipLayout layout;
    const double height = std::ceil(metrics.height()) + 2 * rangechips::verticalInset;
    double x = groupPadding;
    for (const TimeRange range : allTimeRanges()) {
        const QString label = timeRangeLabel(range);
        const double width = std::ceil(metrics.horizontalAdvance(label)) + 2 * rangechips::horizontalInset;
        layout.chips.append({ range, label, QRectF(x, groupPadding, width, height) });
        x += width + spacing;
    }
    // The loop leaves x one spacing past the last chip; that is taken back before the right
    // padding is added.
    layout.size = QSizeF(x - spacing + groupPadding, height + 2 * groupPadding);
    return layout;
}

std::optional<TimeRange> RangeChipLayout::rangeAt(QPointF point) const
{
    for (const RangeChip& chip : chips)
        if (capsuleContains(chip.rect, point))
            return chip.range;
    return std::nullopt;
}

QRectF RangeChipLayout::rectOf(TimeRange range) const
{
    for (const RangeChip& chip : chips)
        if (chip.range == range)
            return chip.rect;
    return {};
}

QRectF chipHighlightRect(const QRectF& from, const QRectF& to, double progress)
{
    const double t = std::clamp(progress, 0.0, 1.0);
    // Half a cosine wave, slow at both ends: t 0.25 gives about 0.15, 0.5 gives 0.5 and 0.75 about
    // 0.85.
    const double eased = (1 - std::cos(std::numbers::pi * t)) / 2;
    const auto mix = [eased](double a, double b) { return a + (b - a) * eased; };
    return QRectF(QPointF(mix(from.left(), to.left()), mix(from.top(), to.top())),
        QPointF(mix(from.right(), to.right()), mix(from.bottom(), to.bottom())));
}
