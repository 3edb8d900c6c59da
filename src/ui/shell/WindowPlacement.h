#pragma once

// Where a new window opens: centred over the window it belongs to (or over
// the screen when that one is not shown), kept inside the screen's
// available area.
//
//   settings->move(centredOver(settings->size(), main->frameGeometry(), screen->availableGeometry()));

#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left point of a window of `size` centred over `over` (empty: over
// `screen`), moved inside `screen` where it would stick out.
QPoint centredOver(QSize size, QRect over, QRect screen);
