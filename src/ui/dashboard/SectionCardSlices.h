#pragma once

// The dashboard's section cards painted a slice at a time: each row of the
// list paints only the part of its card (shadow included) that falls inside
// it. The card is the shell's section card (radius 14, glass, hairline,
// shadow); it is rendered once per width and look into a short image whose
// top and bottom are drawn as they are and whose straight middle is repeated,
// so a slice costs at most three image draws however tall the card.

#include "ui/shell/TarnelTheme.h"

#include <QRectF>

class QPainter;

// Paints the part of `card` (its shadow's reach included) that lies in `clip`.
void paintSectionCardSlice(QPainter& painter, const QRectF& card, const QRectF& clip, const TarnelTheme& theme);

// How far the card's drawing reaches beyond the card on every side.
double sectionCardBleed();
