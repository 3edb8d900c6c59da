/*
 * Shows fleet counts as a row of glass tiles with an unread badge at the right edge. setCounts
 * turns the counts into tiles and an accessible name, then asks for a repaint. tileRects and
 * badgeRect work out the geometry on demand from those tiles and the fonts, and both sizeHint and
 * paintEvent use them, so the size asked for agrees with what is drawn. The badge's text is not
 * stored: it is derived from the current counts wherever it is needed.
 */
#include "ui/dashboard/SummaryStrip.h"

#include "ui/dashboard/GlassSurface.h"
#include "ui/dashboard/TextFitting.h"
#include "ui/shell/AccessibleText.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// Measuring and painting both use these insets and spacings; a value written out in only one of
// them would push text out of its tile.
constexpr double tileSpacing = 10;
constexpr double tileRadius = 10;
constexpr double tileHorizontalInset = 14;
constexpr double tileVerticalInset = 8;
constexpr double iconSize = 13;
constexpr double iconSpacing = 8;
constexpr double stripBadgeHorizontalInset = 10;
constexpr double stripBadgeVerticalInset = 6;
constexpr double badgeSpacing = 6;
constexpr double badgeTintOpacity = 0.15;

QFont tileValueFont()
{
    return monospacedFont(16, QFont::DemiBold);
}

QFont tileLabelFont()
{
    return trackedFont(textFont(TextStyle::caption2, QFont::DemiBold), 0.8);
}

QFont badgeFont()
{
    return monospacedFont(textPixelSize(TextStyle::caption), QFont::DemiBold);
}

double stripLineHeight(const QFont& font)
{
    // Rounded up so that the value and label lines, stacked in a tile, each have a whole number of
    // pixels and do not lose their lowest row.
    return std::ceil(QFontMetricsF(font).height());
}

} // namespace

SummaryStrip::SummaryStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("summaryStrip"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Gives the strip its tiles and accessible name before any real counts arrive.
    setCounts({});
}

void SummaryStrip::setCounts(const FleetCounts& counts)
{
    // The test for tiles lets the constructor's call through, where the counts already equal the
    // default ones but no tile has been made yet.
    if (counts == m_counts && !m_tiles.isEmpty())
        return;
    m_counts = counts;
    m_tiles = summaryTiles(counts);
    QStringList parts;
    for (const SummaryTile& tile : std::as_const(m_tiles))
        parts.append(tile.value + QLatin1Char(' ') + tile.label);
    // The singular is chosen by the badge's text, not by a number, so it depends on
    // unreadBadgeText writing one alert as plain "1".
    if (const std::optional<QString> unread = badgeText())
        parts.append(*unread == QStringLiteral("1") ? tr("1 unread alert") : tr("%1 unread alerts").arg(*unread));
    accessible_text::setName(this, parts.join(QStringLiteral(", ")));
    update();
}

double SummaryStrip::tileWidth(const SummaryTile& tile) const
{
    // The label is measured in capitals because it is painted so; its original case would usually
    // come out too narrow. The wider of the two lines sets the tile's width.
    const double text = std::max(textAdvance(tileValueFont(), tile.value), textAdvance(tileLabelFont(), tile.label.toUpper()));
    return 2 * tileHorizontalInset + iconSize + iconSpacing + text;
}

double SummaryStrip::tileHeight() const
{
    return 2 * tileVerticalInset + stripLineHeight(tileValueFont()) + stripLineHeight(tileLabelFont());
}

QList<QRectF> SummaryStrip::tileRects() const
{
    // One rectangle per tile in the same order: paintEvent pairs the two lists by index. Widths of
    // 100 and 80 give tiles at x 0 and 110.
    QList<QRectF> rects;
    double x = 0;
    const double h = tileHeight();
    for (const SummaryTile& tile : m_tiles) {
        const double w = tileWidth(tile);
        rects.append(QRectF(x, 0, w, h));
        x += w + tileSpacing;
    }
    return rects;
}

QRectF SummaryStrip::badgeRect() const
{
    const std::optional<QString> text = badgeText();
    if (!text)
        return {};
    const double h = 2 * stripBadgeVerticalInset + stripLineHeight(badgeFont());
    const double w = 2 * stripBadgeHorizontalInset + iconSize + badgeSpacing + textAdvance(badgeFont(), *text);
    // Hangs from the widget's right edge, so it moves when the strip is resized while the tiles
    // stay put. It is centred on the tile height.
    return QRectF(width() - w, (tileHeight() - h) / 2, w, h);
}

QSize SummaryStrip::sizeHint() const
{
    double w = 0;
    // The last right edge wins, which leaves out the spacing after the final tile: 190 for widths
    // of 100 and 80. A badge 50 wide then makes 250. Only the badge's width is used here, since
    // its position depends on the current size.
    for (const QRectF& rect : tileRects())
        w = rect.right();
    if (const QRectF badge = badgeRect(); badge.isValid())
        w += tileSpacing + badge.width();
    return QSize(int(std::ceil(w)), int(std::ceil(tileHeight())));
}

void SummaryStrip::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<QRectF> rects = tileRects();
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        const SummaryTile& tile = m_tiles[i];
        const QRectF box = rects[i];
        paintGlassSurface(painter, box, tileRadius, theme);
        const QRectF inner = box.adjusted(tileHorizontalInset, tileVerticalInset, -tileHorizontalInset, -tileVerticalInset);
        icons::paint(painter, QRectF(inner.left(), inner.center().y() - iconSize / 2, iconSize, iconSize), tile.icon,
            theme.color(tile.color));
        const double textLeft = inner.left() + iconSize + iconSpacing;
        painter.setFont(tileValueFont());
        painter.setPen(theme.color(ThemeColor::label));
        painter.drawText(QRectF(textLeft, inner.top(), inner.right() - textLeft, stripLineHeight(tileValueFont())),
            Qt::AlignLeft | Qt::AlignVCenter, tile.value);
        painter.setFont(tileLabelFont());
        painter.setPen(theme.color(ThemeColor::tertiaryLabel));
        // Starts where the value's line ends; the two line heights fill the inner box exactly,
        // because tileHeight is built from the same sum.
        painter.drawText(QRectF(textLeft, inner.top() + stripLineHeight(tileValueFont()), inner.right() - textLeft, stripLineHeight(tileLabelFont())),
            Qt::AlignLeft | Qt::AlignVCenter, tile.label.toUpper());
    }

    if (const std::optional<QString> text = badgeText()) {
        const QRectF badge = badgeRect();
        const QColor red = theme.color(ThemeColor::red);
        // A radius of half the height rounds the ends into a capsule.
        paintGlassSurface(painter, badge, badge.height() / 2, theme, withOpacity(red, badgeTintOpacity));
        const QRectF inner = badge.adjusted(stripBadgeHorizontalInset, stripBadgeVerticalInset, -stripBadgeHorizontalInset, -stripBadgeVerticalInset);
        icons::paint(painter, QRectF(inner.left(), inner.center().y() - iconSize / 2, iconSize, iconSize),
            QStringLiteral("bell.badge.fill"), red);
        painter.setFont(badgeFont());
        painter.setPen(theme.text(ThemeColor::red)); // the count reads at 4.5:1 on the pale red
        painter.drawText(QRectF(inner.left() + iconSize + badgeSpacing, inner.top(), textAdvance(badgeFont(), *text), inner.height()),
            Qt::AlignLeft | Qt::AlignVCenter, *text);
    }
}
