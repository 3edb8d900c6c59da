/*
 * Computes window places from plain rectangles, without asking a window or screen itself. A saved
 * place goes straight to keptOnScreens, a new one is centred first; the size is settled before the
 * position, since movedInside needs the final size.
 */
#include "ui/shell/WindowPlacement.h"

#include <algorithm>

namespace {

// The top-left corner wins where the window is larger than the screen.
QPoint movedInside(QPoint topLeft, QSize size, QRect screen)
{
    // QRect::right() is left + width - 1, hence the + 1: on a screen 1920 wide from 0, a window
    // 1100 wide asked at 1000 moves to 820.
    return QPoint(std::max(screen.left(), std::min(topLeft.x(), screen.right() + 1 - size.width())),
        std::max(screen.top(), std::min(topLeft.y(), screen.bottom() + 1 - size.height())));
}

qint64 area(QRect rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

} // namespace

QPoint centredOver(QSize size, QRect over, QRect screen)
{
    const QRect around = over.isEmpty() ? screen : over;
    const QPoint topLeft(around.left() + (around.width() - size.width()) / 2,
        around.top() + (around.height() - size.height()) / 2);
    return screen.isEmpty() ? topLeft : movedInside(topLeft, size, screen);
}

QRect keptOnScreens(QRect place, const QList<QRect>& screens, QSize minimum)
{
    if (screens.isEmpty() || place.isEmpty())
        return place;
    QRect screen = screens.first();
    qint64 most = 0;
    for (const QRect& candidate : screens) {
        // Strictly greater, so equal overlaps keep the earlier screen.
        if (const qint64 shared = area(candidate.intersected(place)); shared > most) {
            most = shared;
            screen = candidate;
        }
    }
    // The minimum outranks the screen: 900 on a screen 800 wide stays 900 and sticks out on the
    // right.
    const QSize size(std::max(minimum.width(), std::min(place.width(), screen.width())),
        std::max(minimum.height(), std::min(place.height(), screen.height())));
    return QRect(movedInside(place.topLeft(), size, screen), size);
}

QRect openingPlace(const std::optional<QRect>& saved, QSize size, QRect over, const QList<QRect>& screens,
    QSize minimum)
{
    if (saved)
        return keptOnScreens(*saved, screens, minimum);
    const QRect around = over.isEmpty() ? screens.value(0) : over;
    const QPoint centre(around.left() + (around.width() - size.width()) / 2,
        around.top() + (around.height() - size.height()) / 2);
    const QRect centred(centre, size);
    const QRect kept = keptOnScreens(centred, screens, minimum);
    // Made smaller to fit: centred again at the size it has now.
    if (kept.size() == centred.size())
        return kept;
    // The size may also have grown to the minimum: 800 asked with a minimum of 900 on a 1920
    // screen starts at 560, and centring again gives 510.
    return keptOnScreens(QRect(QPoint(around.left() + (around.width() - kept.width()) / 2,
                                   around.top() + (around.height() - kept.height()) / 2),
                             kept.size()),
        screens, minimum);
}
