/*
 * Paints the cards, shadows and backdrops of the interface and provides the widgets that use them.
 * Panels and section cards both go through paintCard, which draws a cached image where it can and
 * otherwise has paintCardDirectly lay down the layers from the shadow up to the hairline.
 * PanelWidget uses the same shadow margins for its layout and for its painted rectangle, so
 * children stay inside the card. The widgets fetch the current theme at each paint and keep no
 * colours of it.
 */
#include "ui/shell/Panels.h"

#include "ui/shell/TarnelThemeRoot.h"

#include <QEvent>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

PanelLook PanelLook::forTheme(const TarnelTheme& theme)
{
    const bool dark = theme.isDark();
    // The shadow's alpha is out of 255: 89 is about 0.35 and 20 about 0.08.
    return { dark ? 0.04 : 0.92, 0.18, QColor(0, 0, 0, dark ? 89 : 20), 6, QPointF(0, 1) };
}

QMargins panelShadowMargins()
{
    // Follows from the shadow in PanelLook, blur 6 moved down by 1: 6 at the sides, 6 - 1 = 5
    // above and 6 + 1 = 7 below. Change both together.
    return QMargins(6, 5, 6, 7);
}

QPainterPath roundedShape(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    // Limits the radius to half the shorter side: a 40 by 10 rectangle with radius 14 gets 5 and
    // becomes a pill.
    const qreal r = std::min({ radius, rect.width() / 2, rect.height() / 2 });
    path.addRoundedRect(rect, r, r);
    return path;
}

void paintShadow(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& color, qreal blurRadius,
    QPointF offset)
{
    if (color.alpha() == 0 || blurRadius <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    // Two units wider than the blur, so that the clip does not cut the antialiased edge of the
    // outermost ring. The card's own shape, not moved by the offset, is then taken out.
    outside.addRect(rect.adjusted(-blurRadius - 2, -blurRadius - 2, blurRadius + 2, blurRadius + 2).translated(offset));
    painter.setClipPath(outside.subtracted(roundedShape(rect, cornerRadius)));
    painter.setPen(Qt::NoPen);
    // Rings of falling opacity, drawn over each other, approximate a blur.
    const QRectF bounds = rect.translated(offset);
    const int steps = int(std::ceil(blurRadius));
    for (int i = steps; i >= 1; --i) {
        const qreal grow = qreal(i);
        // For blur 6, ring 6 has a falloff of 1 - 6/7, about 0.14, and ring 1 about 0.86. Dividing
        // by blurRadius + 1 keeps the outermost ring above zero. The rings overlap towards the
        // card, so the shadow is darkest at its edge.
        const qreal falloff = 1.0 - grow / (blurRadius + 1);
        QColor ring = color;
        ring.setAlphaF(float(color.alphaF() * falloff * falloff * 0.55));
        painter.setBrush(ring);
        // The radius grows with the rectangle, which keeps the ring's corners concentric with the
        // card's.
        painter.drawPath(roundedShape(bounds.adjusted(-grow, -grow, grow, grow), cornerRadius + grow));
    }
    painter.restore();
}

namespace {

void paintHairline(QPainter& painter, const QRectF& rect, qreal radius, const TarnelTheme& theme)
{
    const qreal w = theme.hairlineWidth;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme.hairline, w));
    // Inset by half the width so that the whole stroke lies inside the shape.
    painter.drawPath(roundedShape(rect.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2));
    painter.restore();
}

void fillShape(QPainter& painter, const QPainterPath& shape, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(shape);
    painter.restore();
}

constexpr qreal lightTintOverSurface = 0.09;

// Shadow, material, tint, white fill and hairline: the card of a panel and of
// a section card, which differ only in radius and tint.
void paintCardDirectly(QPainter& painter, const QRectF& rect, qreal radius, const TarnelTheme& theme,
    const std::optional<QColor>& tint)
{
    const PanelLook look = PanelLook::forTheme(theme);
    const QPainterPath shape = roundedShape(rect, radius);
    paintShadow(painter, rect, radius, look.shadow, look.shadowRadius, look.shadowOffset);
    paintGlassBackground(painter, shape, theme, tint ? std::optional<QColor>(withOpacity(*tint, look.tintOpacity)) : std::nullopt);
    fillShape(painter, shape, withOpacity(Qt::white, look.surfaceOpacity));
    // The light look's nearly opaque white fill hides the tint below it; a
    // tinted card must still stand apart from a plain one there.
    if (tint && !theme.isDark())
        fillShape(painter, shape, withOpacity(*tint, lightTintOverSurface));
    paintHairline(painter, rect, radius, theme);
}

// Cards of one size look alike: a list of them draws one cached image each.
constexpr int cardCacheLimit = 64;
// Must exceed the shadow's reach, now 6 + 1 = 7 below the card; a larger shadow would be cut off
// in the cached image but not in a directly painted card.
constexpr qreal cardBleed = 10; // room for the shadow around the card

// Draws a card from the cache, or directly where an image would not fit: a fractional size would
// be rounded to whole pixels, a scaled or rotated painter would resample the image, and a very
// large card would take much memory. A card of 1000 by 400 is cached, one of 1000 by 500 is not.
void paintCard(QPainter& painter, const QRectF& rect, qreal radius, const TarnelTheme& theme,
    const std::optional<QColor>& tint)
{
    const bool whole = rect.width() == std::floor(rect.width()) && rect.height() == std::floor(rect.height());
    if (!whole || painter.transform().type() > QTransform::TxTranslate || rect.width() * rect.height() > 1200 * 400) {
        paintCardDirectly(painter, rect, radius, theme, tint);
        return;
    }
    // Shared by all cards and not locked; like any use of QPixmap here, it belongs to the GUI
    // thread.
    static QHash<QString, QPixmap> cache;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Holds what the image depends on. theme.look stands for all of the theme's colours and its
    // hairline width, so themes with the same look must paint alike. A new input to
    // paintCardDirectly has to be added here, or cards would show a wrong image.
    const QString key = QStringLiteral("%1x%2|%3|%4|%5|%6")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(radius)
                            .arg(int(theme.look))
                            .arg(tint ? tint->rgba() : 0u)
                            .arg(ratio);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const QSizeF size = rect.size() + QSizeF(2 * cardBleed, 2 * cardBleed);
        // In device pixels: a 300 by 80 card at ratio 2 needs (320 by 100) * 2 = 640 by 200.
        // Setting the ratio on the image lets the painting below keep logical units.
        QPixmap image((size * ratio).toSize());
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter imagePainter(&image);
        paintCardDirectly(imagePainter, QRectF(QPointF(cardBleed, cardBleed), rect.size()), radius, theme, tint);
        // Painting has to end before the image is copied into the cache.
        imagePainter.end();
        // The whole cache is emptied instead of tracking which image is oldest; those still in use
        // are made again at their next paint. Clearing invalidates `it`, which the insert then
        // sets anew.
        if (cache.size() >= cardCacheLimit)
            cache.clear();
        it = cache.insert(key, image);
    }
    // Moved back by the bleed, so that the card itself, not its shadow room, lands on rect.
    painter.drawPixmap(rect.topLeft() - QPointF(cardBleed, cardBleed), *it);
}

} // namespace

void paintGlassBackground(QPainter& painter, const QPainterPath& shape, const TarnelTheme& theme,
    const std::optional<QColor>& tint)
{
    fillShape(painter, shape, theme.color(ThemeColor::material));
    if (tint)
        fillShape(painter, shape, *tint);
}

void paintPanel(QPainter& painter, const QRectF& rect, const TarnelTheme& theme, const std::optional<QColor>& tint)
{
    paintCard(painter, rect, theme.panelCornerRadius, theme, tint);
}

QRectF panelContentRect(const QRectF& rect, const TarnelTheme& theme)
{
    const QMarginsF& p = theme.panelInnerPadding;
    return rect.adjusted(p.left(), p.top(), -p.right(), -p.bottom());
}

void paintSectionCard(QPainter& painter, const QRectF& rect, const TarnelTheme& theme)
{
    // A fixed radius, whatever the theme's panel radius.
    paintCard(painter, rect, 14, theme, std::nullopt);
}

void paintWorkspaceBackground(QPainter& painter, const QRectF& rect, const TarnelTheme& theme)
{
    // Tested before isDark(), whose branch paints nothing.
    if (theme.isDeepDark) {
        painter.fillRect(rect, theme.windowBackground);
        return;
    }
    if (theme.isDark())
        return; // clear: the window's own background shows
    // Runs over the height of rect, so a caller that passes part of a page gets the full gradient
    // in that part.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, theme.color(ThemeColor::workspaceTop));
    gradient.setColorAt(1, theme.color(ThemeColor::workspaceBottom));
    painter.fillRect(rect, gradient);
}

PanelWidget::PanelWidget(QWidget* parent)
    : QWidget(parent)
{
    updateMargins();
}

void PanelWidget::setTint(const std::optional<QColor>& tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

QRectF PanelWidget::panelRect() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(panelShadowMargins()));
}

void PanelWidget::updateMargins()
{
    const QMarginsF padding = TarnelThemeRoot::current().panelInnerPadding;
    // With a padding of 12 all round, the margins are 18 at the sides, 17 above and 19 below.
    setContentsMargins(panelShadowMargins() + padding.toMargins());
}

void PanelWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPanel(painter, panelRect(), TarnelThemeRoot::current(), m_tint);
}

void PanelWidget::changeEvent(QEvent* event)
{
    // A palette change is taken as the sign of a new theme. Colours are read at the next paint
    // anyway, but the padding is stored in the contents margins and must be set again.
    if (event->type() == QEvent::PaletteChange)
        updateMargins();
    QWidget::changeEvent(event);
}

WorkspaceBackground::WorkspaceBackground(QWidget* parent)
    : QWidget(parent)
{
}

void WorkspaceBackground::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paintWorkspaceBackground(painter, QRectF(rect()), TarnelThemeRoot::current());
}

Divider::Divider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    // Takes the width the layout offers, while the height stays at one.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), TarnelThemeRoot::current().color(ThemeColor::separator));
}
