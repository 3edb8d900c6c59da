/*
 * Measures single lines of text in whole pixels and fits a line into a width by trying smaller
 * fonts before cutting it.
 */
#include "ui/dashboard/TextFitting.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

double textAdvance(const QFont& font, const QString& text)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

double textLineHeight(const QFont& font)
{
    return std::ceil(QFontMetricsF(font).height());
}

FittedText fitText(const QString& text, const QFont& font, double width, double minimumScale,
    Qt::TextElideMode elideMode)
{
    // pixelSize() is -1 for a font set in points; its point size then serves as the starting
    // number.
    const int size = font.pixelSize() > 0 ? font.pixelSize() : int(std::lround(font.pointSizeF()));
    // The tiny subtraction keeps a product such as 12.000000000000002 from rounding up to 13.
    const int smallest = std::max(1, int(std::ceil(size * minimumScale - 1e-9)));
    QFont candidate = font;
    for (int pixels = size; pixels >= smallest; --pixels) {
        candidate.setPixelSize(pixels);
        if (QFontMetricsF(candidate).horizontalAdvance(text) <= width)
            return { candidate, text };
    }
    candidate.setPixelSize(smallest);
    return { candidate, QFontMetricsF(candidate).elidedText(text, elideMode, std::max(0.0, width)) };
}

QFont trackedFont(QFont font, double tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}
