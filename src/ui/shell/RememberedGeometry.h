#pragma once

// A window's size and place across runs, in the program's settings under
// "<key>/geometry" (QWidget::saveGeometry's bytes): written whenever the
// window hides (closed, hidden into the tray, or closed by the quit), and
// taken again before it shows. Every way a window opens keeps it whole on a
// screen there is now, no larger than that screen and no smaller than the
// window allows (WindowPlacement): its first opening, a place Qt restores, a
// place Qt refuses (saved on a screen of another width: the saved place is
// taken as it was and fitted), a place on a screen that is gone. The window
// manager's frame is not known before the window shows: the saved one
// stands in, and once the window is framed its frame is fitted too.
//
//   placeWindow(window, QStringLiteral("MainWindow"));          // where it was left, or centred on the screen
//   placeWindow(settings, QStringLiteral("SettingsWindow"), main->frameGeometry());
//   placeWindow(window, QString());                              // remembers nothing (test mode)

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

// Places the window before it shows: where it was left, else at its present
// size centred over `over` (empty: the primary screen). An empty key
// remembers nothing.
void placeWindow(QWidget* window, const QString& key, QRect over = {});

// The available areas of the screens there are, the primary first.
QList<QRect> availableScreenAreas();
