#pragma once

// Brings a widget into a column, takes it out or changes its height by
// animating its maximum height, easing in and out over 0.2 s; at once under
// Reduce Motion or while the widget is not on screen. The animation is the
// widget's child, so whoever waits for a view's animations finds it. A new
// change of the same widget starts from the height the last one reached.
//
//   HeightReveal::reveal(panel);                                    // grows in
//   HeightReveal::fold(panel, [panel] { panel->deleteLater(); });   // shrinks away

#include <QWidget>

#include <functional>

namespace HeightReveal {

inline constexpr int durationMs = 200;

// Shows the widget, growing from no height to its natural one.
void reveal(QWidget* widget);

// Shrinks the widget to no height, hides it, then calls done.
void fold(QWidget* widget, std::function<void()> done = {});

// Moves the widget's height from `from` to `to`, then lifts the limit and
// calls done.
void ease(QWidget* widget, int from, int to, std::function<void()> done = {});

// Whether a change of the widget is under way.
bool isMoving(const QWidget* widget);

} // namespace HeightReveal
