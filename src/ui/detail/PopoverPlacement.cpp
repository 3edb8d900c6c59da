#include "ui/detail/PopoverPlacement.h"

#include <algorithm>

namespace {

constexpr int gapBelowAnchor = 4;
constexpr int edgeInset = 8;

// `start` moved so that `length` from it lies within [low, high); the low
// end wins where it cannot.
int keptWithin(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

} // namespace

QPoint popoverTopLeft(QSize size, QRect anchor, QRect window, QRect screen)
{
    const QRect shown = screen.isEmpty() ? window : window.intersected(screen);
    const QRect bounds = shown.isEmpty() ? window : shown;
    // The inset only where the popover still fits inside it.
    const QRect inset = bounds.adjusted(edgeInset, 0, -edgeInset, -edgeInset);
    const QRect across = size.width() <= inset.width() ? inset : bounds;
    const QRect down = size.height() <= inset.height() ? inset : bounds;
    const int x = keptWithin(anchor.left() + anchor.width() / 2 - size.width() / 2, size.width(), across.left(),
        across.left() + across.width());
    const int y = keptWithin(anchor.bottom() + 1 + gapBelowAnchor, size.height(), down.top(), down.top() + down.height());
    return { x, y };
}
