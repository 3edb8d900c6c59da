/*
 * Lays out and paints alert cards from one set of measurements. layout turns a row rectangle and
 * an alert into the card's part rectangles; sizeHint uses it to find an item's height, and paint
 * uses it through layoutAt to place what it draws. rowRect takes the list's end insets out of the
 * first and last items before the layout, and sizeHint adds the same amount, so the two must
 * agree. setRowWidth has to follow the view's width, since the number of message lines, and so the
 * height, depends on it.
 */
#include "ui/shell/AlertRowDelegate.h"

#include "app/AppViewModel.h"
#include "ui/shell/AlertListModel.h"
#include "ui/shell/AlertRules.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/RelativeTime.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr qreal tileSize = 38;
constexpr qreal contentInset = 4; // the row's own inset inside the card
constexpr qreal timeColumnWidth = 96;

// layout measures with these fonts and paint draws with them; a font changed in one place alone
// would clip or misplace its text.
QFont nameFont() { return textFont(TextStyle::callout, QFont::DemiBold); }
QFont messageFont() { return textFont(TextStyle::callout); }
QFont capsuleFont() { return textFont(TextStyle::caption2, QFont::Medium); }
QFont relativeFont() { return textFont(TextStyle::caption, QFont::Medium); }
QFont timeFont() { return textFont(TextStyle::caption2); }

} // namespace

AlertRowDelegate::AlertRowDelegate(const AppViewModel& model, const AlertListModel& alerts, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_alerts(alerts)
{
}

// Measures the message as one unbroken line: wider than the room means two lines, however long it
// is. Without any room, as in a very narrow list, it counts one.
int AlertRowDelegate::messageLineCount(const QString& message, qreal width) const
{
    if (width <= 0)
        return 1;
    return QFontMetricsF(messageFont()).horizontalAdvance(message) > width ? 2 : 1;
}

AlertRowLayout AlertRowDelegate::layout(const QRect& rowRect, const MonitorAlert& alert) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    AlertRowLayout l;
    // At least 20 stays free on both sides: a row 600 wide gives a card of 560 at 20, and one 1001
    // wide a card of 920 at 40, the half pixel dropped.
    const qreal width = std::min<qreal>(rowRect.width() - 40, maxCardWidth);
    const qreal left = rowRect.left() + std::floor((rowRect.width() - width) / 2);
    const QMarginsF padding = theme.panelInnerPadding;
    const qreal innerLeft = left + padding.left();
    const qreal innerRight = left + width - padding.right();
    const qreal textLeft = innerLeft + tileSize + 13;
    const qreal textRight = innerRight - timeColumnWidth - 12;

    const QFontMetricsF name(nameFont());
    const QFontMetricsF message(messageFont());
    const QFontMetricsF capsule(capsuleFont());
    const QFontMetricsF relative(relativeFont());
    const QFontMetricsF time(timeFont());
    // The line count comes first, since the text block's height, the card's height and the
    // vertical centre all follow from it.
    l.messageLines = messageLineCount(alert.message, textRight - textLeft);
    const qreal textHeight = name.height() + 3 + message.lineSpacing() * l.messageLines;
    // The relative time, the time of day and the date, with 2 between them; paint steps down by
    // the same amounts.
    const qreal timesHeight = relative.height() + 2 + time.height() * 2 + 2;
    const qreal content = std::max({ tileSize, textHeight, timesHeight });
    // Whole pixels: cards of one size then share one cached surface.
    const qreal cardHeight = std::ceil(content + 2 * contentInset + padding.top() + padding.bottom());
    l.card = QRectF(left, rowRect.top() + rowGap / 2.0, width, cardHeight);

    // The tile, the texts and the times are each centred on the middle of the tallest: with a
    // content height of 50, the 38 tile runs from 6 to 44 below top.
    const qreal top = l.card.top() + padding.top() + contentInset;
    const qreal middle = top + content / 2;
    l.tile = QRectF(innerLeft, middle - tileSize / 2, tileSize, tileSize);

    const qreal textTop = middle - textHeight / 2;
    const QString label = alertCategoryLabel(alert.category);
    const qreal capsuleWidth = capsule.horizontalAdvance(label) + 12;
    // The capsule keeps its full width and the name gives way, down to nothing. An unread alert
    // also reserves 13, the gap of 7 and the dot of 6.
    const qreal nameRoom = std::max<qreal>(0, textRight - textLeft - capsuleWidth - 7 - (alert.isRead ? 0 : 13));
    // The extra 1 keeps a name that just fits from being elided through rounding.
    const qreal nameWidth = std::min(name.horizontalAdvance(alert.serverName) + 1, nameRoom);
    l.name = QRectF(textLeft, textTop, nameWidth, name.height());
    l.capsule = QRectF(l.name.right() + 7, l.name.center().y() - (capsule.height() + 2) / 2, capsuleWidth, capsule.height() + 2);
    if (!alert.isRead)
        l.unreadDot = QRectF(l.capsule.right() + 7, l.name.center().y() - 3, 6, 6);
    l.message = QRectF(textLeft, l.name.bottom() + 3, textRight - textLeft, message.lineSpacing() * l.messageLines);
    l.times = QRectF(innerRight - timeColumnWidth, middle - timesHeight / 2, timeColumnWidth, timesHeight);
    return l;
}

// The edge is 20 - 5 = 15, because layout already leaves half the row gap above the card. A single
// row is both first and last and loses 15 at each end.
QRect AlertRowDelegate::rowRect(const QRect& itemRect, int row) const
{
    const int edge = listInset - rowGap / 2;
    return itemRect.adjusted(0, row == 0 ? edge : 0, 0, row == m_alerts.rowCount() - 1 ? -edge : 0);
}

AlertRowLayout AlertRowDelegate::layoutAt(const QRect& itemRect, int row) const
{
    return layout(rowRect(itemRect, row), m_alerts.alertAt(row));
}

QSize AlertRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // The height of 100 has no effect: layout takes only the position and the width from the
    // rectangle.
    const AlertRowLayout l = layout(QRect(0, 0, m_rowWidth, 100), m_alerts.alertAt(index.row()));
    const QRect item(0, 0, m_rowWidth, int(std::ceil(l.card.height())) + rowGap);
    const QRect row = rowRect(item, index.row());
    // Adds back what rowRect takes away. A card 80 high needs an item of 90; as the first of
    // several rows it becomes 105, with the card from 20 to 100 and 5 left below, which meets the
    // next item's 5 to make the gap of 10.
    return QSize(m_rowWidth, item.height() + (item.height() - row.height()));
}

void AlertRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MonitorAlert& alert = m_alerts.alertAt(index.row());
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const AlertRowLayout l = layoutAt(option.rect, index.row());
    const QColor severity = alertSeverityColor(alert.severity, theme);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintPanel(*painter, l.card, theme,
        alert.severity == AlertSeverity::critical ? std::optional<QColor>(theme.color(ThemeColor::red)) : std::nullopt);
    // The row the keyboard is on shows its ring whether or not it is
    // selected: Tab moves the current row without selecting it.
    if (option.state & QStyle::State_HasFocus) {
        // A pen 2 wide is centred on its path, so the path lies 1 inside the card and the ring
        // ends at the card's edge.
        painter->setPen(QPen(theme.text(ThemeColor::accent), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(l.card.adjusted(1, 1, -1, -1), theme.panelCornerRadius - 1, theme.panelCornerRadius - 1);
    }

    // A read alert's symbol tile fades; its texts keep their contrast.
    painter->setOpacity(alert.isRead ? readOpacity : 1.0);
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(severity, 0.16));
    painter->drawEllipse(l.tile);
    icons::paint(*painter, QRectF(l.tile.center().x() - 8, l.tile.center().y() - 8, 16, 16),
        alertCategoryIcon(alert.category), severity);
    painter->setOpacity(1.0);

    painter->setFont(nameFont());
    painter->setPen(theme.color(ThemeColor::label));
    painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(nameFont()).elidedText(alert.serverName, Qt::ElideRight, l.name.width()));

    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(severity, 0.18));
    painter->drawRoundedRect(l.capsule, l.capsule.height() / 2, l.capsule.height() / 2);
    painter->setFont(capsuleFont());
    painter->setPen(severity);
    painter->drawText(l.capsule, Qt::AlignCenter, alertCategoryLabel(alert.category));
    if (!l.unreadDot.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.accent);
        painter->drawEllipse(l.unreadDot);
    }

    // The message wraps onto a second line at most; the rest is elided.
    painter->setFont(messageFont());
    painter->setPen(theme.color(ThemeColor::secondaryLabel));
    // The text layout only finds where the first line breaks; the drawing is done with drawText in
    // the same font.
    QTextLayout text(alert.message, messageFont());
    text.beginLayout();
    qreal y = l.message.top();
    const QFontMetricsF metrics(messageFont());
    for (int lineNumber = 0; lineNumber < l.messageLines; ++lineNumber) {
        QTextLine line = text.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(l.message.width());
        const bool last = lineNumber == l.messageLines - 1;
        // The last line takes all the remaining text, not just what the layout put on it, so that
        // elidedText has something to cut and shows the ellipsis.
        const QString part = alert.message.mid(line.textStart(), last ? -1 : line.textLength());
        // Drawing at a point sets the baseline, hence the ascent below the line's top.
        painter->drawText(QPointF(l.message.left(), y + metrics.ascent()),
            last ? metrics.elidedText(part, Qt::ElideRight, l.message.width()) : part);
        y += metrics.lineSpacing();
    }
    text.endLayout();

    const QDateTime now = m_model.clock().wallNow();
    QRectF row = l.times;
    painter->setFont(relativeFont());
    painter->setPen(theme.color(ThemeColor::secondaryLabel));
    const qreal relativeHeight = QFontMetricsF(relativeFont()).height();
    painter->drawText(QRectF(row.left(), row.top(), row.width(), relativeHeight), Qt::AlignRight | Qt::AlignVCenter,
        abbreviatedRelativeTime(alert.timestamp, now));
    painter->setFont(timeFont());
    painter->setPen(theme.color(ThemeColor::tertiaryLabel));
    const qreal timeHeight = QFontMetricsF(timeFont()).height();
    const qreal timeTop = row.top() + relativeHeight + 2;
    painter->drawText(QRectF(row.left(), timeTop, row.width(), timeHeight), Qt::AlignRight | Qt::AlignVCenter,
        shortTimeText(alert.timestamp));
    painter->drawText(QRectF(row.left(), timeTop + timeHeight + 2, row.width(), timeHeight),
        Qt::AlignRight | Qt::AlignVCenter, shortDateText(alert.timestamp));
    painter->restore();
}
