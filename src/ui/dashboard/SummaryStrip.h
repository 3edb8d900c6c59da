#pragma once

// The first line of the dashboard: a tile per fleet count (servers, online,
// and errors and containers when above zero) and, at the trailing end, the
// red badge of unread alerts. Each tile is an icon beside its number and
// its label in small capitals, on a glass background; the badge a bell and
// the number on a red-tinted capsule.
//
//   strip->setCounts(fleetCounts(model.servers(), model.connectionErrors(),
//       model.latestStats(), model.unreadAlertCount()));

#include "ui/dashboard/FleetSummary.h"

#include <QWidget>

class SummaryStrip : public QWidget {
    Q_OBJECT

public:
    explicit SummaryStrip(QWidget* parent = nullptr);

    void setCounts(const FleetCounts& counts);
    const FleetCounts& counts() const { return m_counts; }
    const QList<SummaryTile>& tiles() const { return m_tiles; }
    std::optional<QString> badgeText() const { return unreadBadgeText(m_counts); }

    // Where each tile and the badge are drawn.
    QList<QRectF> tileRects() const;
    QRectF badgeRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double tileWidth(const SummaryTile& tile) const;
    double tileHeight() const;

    FleetCounts m_counts;
    QList<SummaryTile> m_tiles;
};
