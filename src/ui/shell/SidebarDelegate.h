#pragma once

// Paints the sidebar's rows: the tabs with the unread badge, group headers,
// the drop zone of an empty group, the "Servers" header and the server rows
// with their status dot, name, daemon indicator and alert indicator. Every
// figure is read from the application model when a row is painted, so only
// visible rows cost anything; painting never changes the model.

#include "ui/shell/SidebarRows.h"

#include <QRect>
#include <QStyledItemDelegate>

#include <optional>

class AppViewModel;
class SidebarModel;

// What the view adds to the model's state while painting.
struct SidebarPaintState {
    std::optional<QUuid> dropTargetServerId;
    std::optional<QUuid> dropTargetGroupId;
    bool reduceMotion = false;
};

// Where the parts of a server row lie.
struct ServerRowLayout {
    QRectF dot;
    QRectF name;
    QRectF daemonIndicator; // empty when none
    QRectF alertIndicator;  // empty when none
};

class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    SidebarDelegate(AppViewModel& model, const SidebarModel& rows, const SidebarPaintState& state, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    ServerRowLayout serverRowLayout(const QRect& rowRect, const QUuid& serverId) const;
    // The Alerts tab's unread count capsule at the row's trailing edge.
    static QRectF unreadBadgeRect(const QRect& rowRect, const QString& text);
    static QFont unreadBadgeFont();
    static int rowHeight(SidebarRow::Kind kind);
    // The tooltip for a point of a row: the dot's alert states, the daemon
    // indicator's text, or a server's or group's name that is cut short;
    // nothing elsewhere.
    QString tooltipAt(const QRect& rowRect, const SidebarRow& row, QPoint point) const;

private:
    void paintTab(QPainter& painter, const QRect& rect, const SidebarRow& row) const;
    void paintGroupHeader(QPainter& painter, const QRect& rect, const SidebarRow& row) const;
    void paintDropZone(QPainter& painter, const QRect& rect, const SidebarRow& row) const;
    void paintSectionHeader(QPainter& painter, const QRect& rect, const SidebarRow& row) const;
    void paintServer(QPainter& painter, const QRect& rect, const SidebarRow& row) const;
    void paintSelection(QPainter& painter, const QRect& rect) const;
    void paintFocusRing(QPainter& painter, const QRect& rect) const;

    enum class DaemonIndicator { none, updating, updateAvailable };
    enum class AlertIndicator { none, snoozed, alerting };
    DaemonIndicator daemonIndicator(const QUuid& serverId) const;
    AlertIndicator alertIndicator(const QUuid& serverId) const;

    AppViewModel& m_model;
    const SidebarModel& m_rows;
    const SidebarPaintState& m_state;
};
