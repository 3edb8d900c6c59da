#pragma once

// The symbols of the interface: one SVG per symbol name, drawn for this
// project in black on a 24 x 24 grid (resources/icons/<name>.svg, compiled in
// under ":/icons/"). A symbol is tinted at draw time and the tinted pixmap is
// cached by name, size, colour and device pixel ratio.
//
//   icons::paint(painter, QRectF(x, y, 10, 10), "moon.zzz.fill", theme.color(ThemeColor::orange));
//   button->setIcon(icons::icon("plus", palette().buttonText().color()));
//
// Plain menu items may use QIcon::fromTheme instead; every symbol named by the
// views is one of ours.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace icons {

// Every symbol that exists, sorted.
QStringList names();
bool exists(const QString& name);

// The symbol in `tint`, `size` logical pixels square; an unknown name gives
// a null pixmap.
QPixmap pixmap(const QString& name, int size, const QColor& tint, qreal devicePixelRatio = 1.0);
// Draws the symbol centred in `rect` at the rectangle's smaller side.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint);
// The symbol at the sizes a toolbar, menu or tray asks for.
QIcon icon(const QString& name, const QColor& tint);

// Entries in the cache, for tests of its reuse.
int cachedCount();

} // namespace icons
