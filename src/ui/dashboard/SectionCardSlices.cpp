#include "ui/dashboard/SectionCardSlices.h"

#include "ui/shell/Panels.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

constexpr double radius = 14;
constexpr double bleed = 10;
// Rows of the card's top and bottom that hold its corners.
constexpr double cap = radius + 2;
// The height of the straight middle piece that is repeated.
constexpr double bandHeight = 32;

// A card of one width in three pieces: the shadow above and the upper
// corners, a piece of the straight sides, the lower corners and the shadow
// below. Each is drawn unscaled: the middle piece is repeated, not stretched.
struct Pieces {
    QPixmap top;
    QPixmap band;
    QPixmap bottom;
};

QPixmap piece(const QPixmap& whole, double top, double height, double ratio)
{
    QPixmap part = whole.copy(QRect(0, int(std::lround(top * ratio)), whole.width(), int(std::lround(height * ratio))));
    part.setDevicePixelRatio(ratio);
    return part;
}

const Pieces& pieces(double width, const TarnelTheme& theme, double ratio)
{
    static QHash<QString, Pieces> cache;
    const QString key = QStringLiteral("%1|%2|%3").arg(width).arg(int(theme.look)).arg(ratio);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const double cardHeight = 2 * cap + bandHeight;
        const QSizeF logical(width + 2 * bleed, cardHeight + 2 * bleed);
        QPixmap whole((logical * ratio).toSize());
        whole.setDevicePixelRatio(ratio);
        whole.fill(Qt::transparent);
        QPainter painter(&whole);
        paintSectionCard(painter, QRectF(bleed, bleed, width, cardHeight), theme);
        painter.end();
        if (cache.size() >= 16)
            cache.clear();
        it = cache.insert(key, { piece(whole, 0, bleed + cap, ratio), piece(whole, bleed + cap, bandHeight, ratio),
                                   piece(whole, bleed + cap + bandHeight, cap + bleed, ratio) });
    }
    return *it;
}

// Draws the rows [top, bottom) of a piece placed with its top at `pieceTop`,
// within `clip`.
void drawPiece(QPainter& painter, const QPixmap& image, double left, double pieceTop, double top, double bottom,
    const QRectF& clip)
{
    const QRectF shown = QRectF(left, top, image.deviceIndependentSize().width(), bottom - top).intersected(clip);
    if (shown.isEmpty())
        return;
    const double ratio = image.devicePixelRatio();
    const QRectF source((shown.left() - left) * ratio, (shown.top() - pieceTop) * ratio, shown.width() * ratio,
        shown.height() * ratio);
    painter.drawPixmap(shown, image, source);
}

} // namespace

double sectionCardBleed()
{
    return bleed;
}

void paintSectionCardSlice(QPainter& painter, const QRectF& card, const QRectF& clip, const TarnelTheme& theme)
{
    const QRectF reach = card.adjusted(-bleed, -bleed, bleed, bleed);
    if (!reach.intersects(clip))
        return;
    if (card.height() < 2 * cap + 1 || card.width() != std::floor(card.width())) {
        painter.save();
        painter.setClipRect(clip, Qt::IntersectClip);
        paintSectionCard(painter, card, theme);
        painter.restore();
        return;
    }
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const Pieces& p = pieces(card.width(), theme, ratio);
    const double middleTop = card.top() + cap;
    const double middleBottom = card.bottom() - cap;
    drawPiece(painter, p.top, reach.left(), reach.top(), reach.top(), middleTop, clip);
    // The middle: the band repeated from the middle's top, whole bands first.
    const QRectF middle = QRectF(reach.left(), middleTop, reach.width(), middleBottom - middleTop).intersected(clip);
    if (!middle.isEmpty()) {
        const double offset = std::fmod(middle.top() - middleTop, bandHeight);
        painter.drawTiledPixmap(middle, p.band, QPointF(middle.left() - reach.left(), offset));
    }
    drawPiece(painter, p.bottom, reach.left(), middleBottom, middleBottom, reach.bottom(), clip);
}
