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
// Rows of the reference card above and below the stretched line.
constexpr double cap = radius + 2;

struct Reference {
    QPixmap image;
    double ratio = 1;
};

const Reference& reference(double width, const TarnelTheme& theme, double ratio)
{
    static QHash<QString, Reference> cache;
    const QString key = QStringLiteral("%1|%2|%3").arg(width).arg(int(theme.look)).arg(ratio);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const QSizeF logical(width + 2 * bleed, 2 * (cap + bleed) + 1);
        QPixmap image((logical * ratio).toSize());
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintSectionCard(painter, QRectF(bleed, bleed, width, 2 * cap + 1), theme);
        painter.end();
        if (cache.size() >= 16)
            cache.clear();
        it = cache.insert(key, { image, ratio });
    }
    return *it;
}

// Draws the reference's rows [sourceTop, sourceBottom) (logical) over the
// target's rows [targetTop, targetBottom), clipped to `clip`.
void drawBand(QPainter& painter, const Reference& ref, double left, double width, double sourceTop,
    double sourceBottom, double targetTop, double targetBottom, const QRectF& clip)
{
    const QRectF target(left, targetTop, width, targetBottom - targetTop);
    const QRectF shown = target.intersected(clip);
    if (shown.isEmpty())
        return;
    const double scale = (sourceBottom - sourceTop) / (targetBottom - targetTop);
    const double sTop = sourceTop + (shown.top() - targetTop) * scale;
    const double sBottom = sourceTop + (shown.bottom() - targetTop) * scale;
    const double sLeft = shown.left() - left;
    const QRectF source(sLeft * ref.ratio, sTop * ref.ratio, shown.width() * ref.ratio, (sBottom - sTop) * ref.ratio);
    painter.drawPixmap(shown, ref.image, source);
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
    const Reference& ref = reference(card.width(), theme, ratio);
    const double left = reach.left();
    const double width = reach.width();
    const double refMiddle = bleed + cap; // the one line that is stretched
    // Top: the shadow above and the upper corners.
    drawBand(painter, ref, left, width, 0, refMiddle, reach.top(), card.top() + cap, clip);
    // Middle: the straight sides, stretched.
    drawBand(painter, ref, left, width, refMiddle, refMiddle + 1, card.top() + cap, card.bottom() - cap, clip);
    // Bottom: the lower corners and the shadow below.
    drawBand(painter, ref, left, width, refMiddle + 1, 2 * (cap + bleed) + 1, card.bottom() - cap, reach.bottom(), clip);
}
