#pragma once

// A window's size and place across runs, in the program's settings under
// "<key>/geometry" (QWidget::saveGeometry's bytes): written whenever the
// window hides (closed, hidden into the tray, or closed by the quit),
// restored before it shows, on a screen there still is (WindowPlacement).
//
//   if (!rememberGeometry(window, QStringLiteral("MainWindow")))
//       window->move(centredOver(window->size(), {}, screenArea));

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

// Restores the window's saved geometry, kept on the screens there are now,
// and saves it from now on whenever the window hides. False when nothing
// usable was saved: the window keeps its size and place, for the caller to
// choose.
bool rememberGeometry(QWidget* window, const QString& key);

// The available areas of the screens there are, the primary first.
QList<QRect> availableScreenAreas();
