#pragma once

// Where a popover opens from a toolbar button: just below the button,
// centred on it, and moved where it would stick out so that it lies on the
// window (and on the screen, for a window partly off it), 8 in from the
// window's sides and bottom where there is room.
//
//   popup->move(popoverTopLeft(popup->size(), buttonRect, window->geometry(), screen->availableGeometry()));

#include <QPoint>
#include <QRect>
#include <QSize>

// All rectangles in global coordinates; `screen` may be empty (none known).
QPoint popoverTopLeft(QSize size, QRect anchor, QRect window, QRect screen);
