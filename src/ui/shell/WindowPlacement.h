#pragma once

// Where a new window opens: centred over the window it belongs to (or over
// the screen when that one is not shown), kept inside the screen's
// available area; and where a remembered one opens again: on a screen there
// still is. Either way no larger than that screen, nor smaller than the
// window allows.
//
//   settings->move(centredOver(settings->size(), main->frameGeometry(), screen->availableGeometry()));
//   const QRect place = keptOnScreens(saved, { primary->availableGeometry(), other->availableGeometry() });
//   const QRect first = openingPlace(std::nullopt, { 1100, 700 }, {}, screens, { 900, 600 });

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// The top-left point of a window of `size` centred over `over` (empty: over
// `screen`), moved inside `screen` where it would stick out.
QPoint centredOver(QSize size, QRect over, QRect screen);

// A saved window place (`place`) on the screens there are now (their
// available areas, the primary first): on the screen it overlaps most, or the
// primary when it overlaps none (its screen was unplugged); made no larger
// than that screen (nor smaller than `minimum`) and moved inside it. A place
// that lies inside a screen stays as it is.
QRect keptOnScreens(QRect place, const QList<QRect>& screens, QSize minimum = {});

// Where a window opens, frame and all: its saved place kept on the screens
// there are (as keptOnScreens); without one, `size` centred over `over`
// (empty: the primary screen) on the screen it falls on most, made no larger
// than that screen (nor smaller than `minimum`) and moved inside it.
QRect openingPlace(const std::optional<QRect>& saved, QSize size, QRect over, const QList<QRect>& screens,
    QSize minimum = {});
