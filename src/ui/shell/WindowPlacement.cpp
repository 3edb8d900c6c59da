#include "ui/shell/WindowPlacement.h"

#include <algorithm>

QPoint centredOver(QSize size, QRect over, QRect screen)
{
    const QRect around = over.isEmpty() ? screen : over;
    QPoint topLeft(around.left() + (around.width() - size.width()) / 2, around.top() + (around.height() - size.height()) / 2);
    if (screen.isEmpty())
        return topLeft;
    // The top-left corner wins where the window is larger than the screen.
    topLeft.setX(std::max(screen.left(), std::min(topLeft.x(), screen.right() + 1 - size.width())));
    topLeft.setY(std::max(screen.top(), std::min(topLeft.y(), screen.bottom() + 1 - size.height())));
    return topLeft;
}
