/*
 * Turns black SVG resources into tinted pixmaps by way of two static caches, one of parsed
 * renderers and one of finished pixmaps. paint and icon both go through pixmap, which tries its
 * cache before it asks for a renderer and draws. An unknown name passes through as a null
 * renderer, then a null pixmap, and paint then draws nothing. The caches have no lock, so calls
 * belong on the GUI thread.
 */
#include "ui/shell/Icons.h"

#include <QDir>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace icons {

namespace {

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

// One renderer per symbol, parsed once.
QSvgRenderer* renderer(const QString& name)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(name);
    if (it == renderers.end()) {
        auto loaded = std::make_shared<QSvgRenderer>(resourcePath(name));
        // A symbol that does not load is stored as null, so the file is not tried again at each
        // request.
        it = renderers.insert(name, loaded->isValid() ? loaded : nullptr);
    }
    return it->get();
}

QHash<QString, QPixmap>& cache()
{
    static QHash<QString, QPixmap> pixmaps;
    return pixmaps;
}

// Enough for every symbol in a few sizes and colours; beyond it the cache starts afresh.
constexpr int cacheLimit = 2000;

} // namespace

QStringList names()
{
    QStringList list;
    // Chopping four characters takes off the suffix: "plus.svg" becomes "plus".
    for (const QString& file : QDir(QStringLiteral(":/icons")).entryList({ QStringLiteral("*.svg") }, QDir::Files))
        list.append(file.chopped(4));
    list.sort();
    return list;
}

bool exists(const QString& name)
{
    return renderer(name) != nullptr;
}

QPixmap pixmap(const QString& name, int size, const QColor& tint, qreal devicePixelRatio)
{
    // A size of 10 at a ratio of 1.5 gives 15 pixels; the minimum of 1 avoids a null image, which
    // cannot be painted on.
    const int pixels = std::max(1, int(std::lround(size * devicePixelRatio)));
    // The colour goes in with its alpha, opaque red as ffff0000, so tints that differ only in
    // opacity stay apart.
    const QString key = QStringLiteral("%1|%2|%3").arg(name).arg(pixels).arg(tint.rgba(), 8, 16, QLatin1Char('0'));
    if (const auto it = cache().constFind(key); it != cache().constEnd())
        return *it;
    QSvgRenderer* svg = renderer(name);
    if (!svg)
        return {};

    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage is uninitialised, and leftover alpha would be tinted as part of the symbol.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is moved into the pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg->render(&painter, QRectF(0, 0, pixels, pixels));
        // The drawing is black; keep its coverage and take the tint's colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(devicePixelRatio);
    if (cache().size() >= cacheLimit)
        cache().clear();
    cache().insert(key, result);
    return result;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up, a side of 10.4 asks for 11 and is drawn scaled down, not stretched.
    const QPixmap symbol = pixmap(name, int(std::ceil(side)), tint, ratio);
    if (symbol.isNull())
        return;
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawPixmap(target, symbol, QRectF(symbol.rect()));
}

QIcon icon(const QString& name, const QColor& tint)
{
    QIcon result;
    for (const int size : { 16, 22, 24, 32, 48, 64 })
        result.addPixmap(pixmap(name, size, tint));
    return result;
}

int cachedCount()
{
    return int(cache().size());
}

} // namespace icons
