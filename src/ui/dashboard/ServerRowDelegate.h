#pragma once

// Paints the dashboard's rows: the section cards slice by slice, section
// titles, the column header with its divider, and the server rows (status
// dot, name and jump host mark; metric cells, error or waiting text; update
// badge, container badge and sample age; the selection highlight; the
// divider above every row but a card's first). Every figure is read from the
// application model when a row is painted, with the present time from the
// model's clock; painting never changes the model.

#include "ui/dashboard/ServerRowLayout.h"
#include "ui/dashboard/ServerRowState.h"

#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>

class AppViewModel;
class DashboardListModel;
struct DashboardRow;

class ServerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ServerRowDelegate(AppViewModel& model, const DashboardListModel& rows, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Rows are as wide as the list's viewport.
    void setRowWidth(int width) { m_rowWidth = width; }
    int rowWidth() const { return m_rowWidth; }
    // The trailing column's width, one for the whole list.
    void setTrailingWidth(double width) { m_trailingWidth = width; }
    double trailingWidth() const { return m_trailingWidth; }
    // Takes the fonts of the theme in force.
    void updateFonts();
    const ServerRowFonts& fonts() const { return m_fonts; }

    // What a server row shows now, and where its parts are in `rowRect`.
    std::optional<ServerRowState> rowState(int row) const;
    ServerRowGeometry rowGeometry(const QRectF& rowRect) const;
    TrailingGeometry trailingParts(const QRectF& rowRect, const ServerRowState& state) const;
    QRectF jumpHostMarkRect(const QRectF& rowRect, const QString& name) const;
    // What a server row looks like, as one number: rows whose number has not
    // changed since they were painted need no repaint.
    static size_t signature(const ServerRowState& state, const QString& name);
    // The number a server's row was last painted with, if it was.
    std::optional<size_t> paintedSignature(const QUuid& serverId) const;
    // Forgets what was painted (everything is painted afresh).
    void forgetPainted() { m_painted.clear(); }

    // The tooltip at a point of a row, or nothing.
    QString tooltipAt(const QRectF& rowRect, int row, QPointF point) const;

    // The area inside the list's padding that the cards and rows take.
    static QRectF cardColumn(const QRectF& rowRect);

private:
    void paintCards(QPainter& painter, const QRectF& rowRect, const DashboardRow& row) const;
    void paintSectionTop(QPainter& painter, const QRectF& rowRect, const DashboardRow& row) const;
    void paintHeader(QPainter& painter, const QRectF& rowRect) const;
    void paintServer(QPainter& painter, const QRectF& rowRect, const DashboardRow& row, const ServerRowState& state,
        const QString& name) const;
    void paintCell(QPainter& painter, const MetricCellGeometry& geometry, const MetricCellState& cell) const;
    void paintTrailing(QPainter& painter, const QRectF& rowRect, const ServerRowState& state) const;

    AppViewModel& m_model;
    const DashboardListModel& m_rows;
    ServerRowFonts m_fonts;
    double m_trailingWidth = rowlayout::minimumTrailingWidth;
    int m_rowWidth = 600;
    mutable QHash<QUuid, size_t> m_painted;
};
