#pragma once

// Paints one alert as a card of the alerts list: a round tile with the
// category's symbol, the server's name, the category capsule, a dot while
// unread, the message on at most two lines, and the time as relative text,
// time of day and date. Severity colours the tile and capsule; a critical
// alert's card is tinted red; a read alert is drawn at 0.65 opacity. Cards are
// at most 920 wide, centred, 10 apart, 20 from the list's ends. Only visible rows are painted, and the
// time is read from the model's clock.

#include "model/MonitorAlert.h"

#include <QStyledItemDelegate>

class AppViewModel;
class AlertListModel;

// Where the parts of an alert card lie.
struct AlertRowLayout {
    QRectF card;
    QRectF tile;
    QRectF name;
    QRectF capsule;
    QRectF unreadDot; // empty when read
    QRectF message;
    QRectF times;
    int messageLines = 1;
};

class AlertRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int maxCardWidth = 920;
    static constexpr int rowGap = 10;
    // The list's first card starts this far below its top and its last card
    // ends this far above its bottom, inside the scrolled content, so the last
    // card scrolls clear of the page's edge instead of being cut off at it.
    static constexpr int listInset = 20;
    static constexpr qreal readOpacity = 0.65;

    AlertRowDelegate(const AppViewModel& model, const AlertListModel& alerts, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width rows are laid out at (the list's viewport width).
    void setRowWidth(int width) { m_rowWidth = width; }
    int rowWidth() const { return m_rowWidth; }
    AlertRowLayout layout(const QRect& rowRect, const MonitorAlert& alert) const;
    // The layout of the list's row `row` in its item rectangle, the list's
    // insets included.
    AlertRowLayout layoutAt(const QRect& itemRect, int row) const;

private:
    int messageLineCount(const QString& message, qreal width) const;
    QRect rowRect(const QRect& itemRect, int row) const;

    const AppViewModel& m_model;
    const AlertListModel& m_alerts;
    int m_rowWidth = 600;
};
