/*
 * Paints the sidebar's rows and answers which tooltip belongs under the pointer. paint and
 * sizeHint fetch the row from the SidebarModel by index and branch on its kind. A server's status,
 * indicators and the unread count are read from the AppViewModel during the paint, while the drop
 * target and reduced motion come from the SidebarPaintState. Painting and tooltipAt take their
 * rectangles and fonts from the same helpers, so what the pointer hits agrees with what is drawn;
 * change a position in the helper, not in one of its users.
 */
#include "ui/shell/SidebarDelegate.h"

#include "app/AppViewModel.h"
#include "ui/shell/AnimationClock.h"
#include "ui/shell/Icons.h"
#include "ui/shell/ServerStatus.h"
#include "ui/shell/SidebarModel.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int leading = 14;  // the list's inset of a row's content
constexpr int trailing = 14;
constexpr qreal indicatorSize = 10;

// The result points into the model's server list, so use it within the call and do not store it: a
// change to the list may leave it dangling. It is null for an unknown id, which callers must test.
const Server* findServer(const AppViewModel& model, const QUuid& id)
{
    for (const Server& server : model.servers())
        if (server.id == id)
            return &server;
    return nullptr;
}

// Serves both drawing and the isCut test. With two different fonts, a title could be elided
// without offering its tooltip.
QFont groupHeaderFont()
{
    QFont font = textFont(TextStyle::caption, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

QFont serverNameFont()
{
    return textFont(TextStyle::body);
}

// The group header's line under its top padding; the title follows the folder.
QRectF groupHeaderText(const QRect& rect)
{
    return QRectF(rect.left() + leading, rect.top() + 10, rect.width() - leading - trailing, rect.height() - 10);
}

// The 16 px make room for the 10 px folder and a gap of 6. In a row 200 wide starting at 0, the
// title runs from 30 to 186.
QRectF groupHeaderTitleRect(const QRect& rect)
{
    return groupHeaderText(rect).adjusted(16, 0, 0, 0);
}

bool isCut(const QString& text, const QFont& font, const QRectF& room)
{
    // As the row draws it: elided to the whole pixels of its room.
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, int(room.width())) != text;
}

} // namespace

SidebarDelegate::SidebarDelegate(AppViewModel& model, const SidebarModel& rows, const SidebarPaintState& state,
    QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_rows(rows)
    , m_state(state)
{
}

int SidebarDelegate::rowHeight(SidebarRow::Kind kind)
{
    switch (kind) {
    case SidebarRow::Kind::tab: return 30;
    case SidebarRow::Kind::groupHeader: return 30;
    case SidebarRow::Kind::groupDropZone: return 8;
    case SidebarRow::Kind::sectionHeader: return 30;
    case SidebarRow::Kind::server: return 28;
    }
    return 28;
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The height depends on the kind alone, so a change of name, badge or indicator does not alter
    // a row's size.
    return QSize(option.rect.width(), rowHeight(m_rows.rowAt(index.row()).kind));
}

SidebarDelegate::DaemonIndicator SidebarDelegate::daemonIndicator(const QUuid& serverId) const
{
    // Tested first, so a running upgrade shows its spinner even while needsDaemonUpdate still
    // holds.
    if (m_model.daemonUpgradesInProgress().contains(serverId))
        return DaemonIndicator::updating;
    const Server* server = findServer(m_model, serverId);
    if (server && m_model.needsDaemonUpdate(*server))
        return DaemonIndicator::updateAvailable;
    return DaemonIndicator::none;
}

SidebarDelegate::AlertIndicator SidebarDelegate::alertIndicator(const QUuid& serverId) const
{
    // Snoozing hides the bell behind the moon but does not touch the dot, which serverPulse still
    // turns red for an alerting server.
    if (m_model.isSnoozedNow(serverId))
        return AlertIndicator::snoozed;
    if (m_model.alertingServerIds().contains(serverId))
        return AlertIndicator::alerting;
    return AlertIndicator::none;
}

ServerRowLayout SidebarDelegate::serverRowLayout(const QRect& rowRect, const QUuid& serverId) const
{
    ServerRowLayout layout;
    const qreal centre = rowRect.center().y() + 0.5;
    layout.dot = QRectF(rowRect.left() + leading, centre - 4, 8, 8);
    // QRect::right() is the last pixel inside, hence the + 1. The indicators are placed from the
    // right edge inwards, each taking 10 px and a gap of 6. In a row 200 wide starting at 0, right
    // begins at 186; the alert mark takes 176 to 186 and the daemon mark 160 to 170, which leaves
    // the name 30 to 154. Without an alert mark, the daemon mark moves to 176. An indicator that
    // is not shown keeps its empty rectangle, which tooltipAt relies on.
    qreal right = rowRect.right() + 1 - trailing;
    if (alertIndicator(serverId) != AlertIndicator::none) {
        layout.alertIndicator = QRectF(right - indicatorSize, centre - indicatorSize / 2, indicatorSize, indicatorSize);
        right -= indicatorSize + 6;
    }
    if (daemonIndicator(serverId) != DaemonIndicator::none) {
        layout.daemonIndicator = QRectF(right - indicatorSize, centre - indicatorSize / 2, indicatorSize, indicatorSize);
        right -= indicatorSize + 6;
    }
    const qreal nameLeft = layout.dot.right() + 8;
    // In a very narrow row the indicators can pass the name's left edge; the name then gets zero
    // width instead of a negative one.
    layout.name = QRectF(nameLeft, rowRect.top(), std::max<qreal>(0, right - nameLeft), rowRect.height());
    return layout;
}

QString SidebarDelegate::tooltipAt(const QRect& rowRect, const SidebarRow& row, QPoint point) const
{
    // A name cut short shows whole under the pointer.
    if (row.kind == SidebarRow::Kind::groupHeader) {
        // The cut is judged on the text as drawn, which groupHeaderTitle makes, while the tooltip
        // shows the title as stored.
        const QRectF title = groupHeaderTitleRect(rowRect);
        const bool cut = isCut(groupHeaderTitle(row.title), groupHeaderFont(), title);
        return cut && title.contains(point) ? row.title : QString();
    }
    if (row.kind != SidebarRow::Kind::server)
        return {};
    const ServerRowLayout layout = serverRowLayout(rowRect, row.id);
    if (layout.name.contains(point))
        return isCut(row.title, serverNameFont(), layout.name) ? row.title : QString();
    // Growing the 8 px dot by 3 on each side gives a 14 px target. It still stays clear of the
    // name, which starts 8 px after the dot.
    if (layout.dot.adjusted(-3, -3, 3, 3).contains(point))
        return alertStateTooltip(m_model, row.id);
    // The isEmpty test must come before the growing: an empty rectangle at the origin would become
    // a 6 px square there and answer for an indicator that is not shown.
    if (!layout.daemonIndicator.isEmpty() && layout.daemonIndicator.adjusted(-3, -3, 3, 3).contains(point)) {
        return daemonIndicator(row.id) == DaemonIndicator::updating ? QStringLiteral("Updating daemon…")
                                                                    : QStringLiteral("Daemon update available");
    }
    return {};
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const SidebarRow& row = m_rows.rowAt(index.row());
    // The view uses one painter for many rows, so fonts, pens and hints set here must not leak
    // into the next. The selection goes under the content and the focus ring over it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected)
        paintSelection(*painter, option.rect);
    switch (row.kind) {
    case SidebarRow::Kind::tab: paintTab(*painter, option.rect, row); break;
    case SidebarRow::Kind::groupHeader: paintGroupHeader(*painter, option.rect, row); break;
    case SidebarRow::Kind::groupDropZone: paintDropZone(*painter, option.rect, row); break;
    case SidebarRow::Kind::sectionHeader: paintSectionHeader(*painter, option.rect, row); break;
    case SidebarRow::Kind::server: paintServer(*painter, option.rect, row); break;
    }
    // The row the arrow keys move, once the keyboard is in use.
    if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_KeyboardFocusChange)
        paintFocusRing(*painter, option.rect);
    painter->restore();
}

void SidebarDelegate::paintFocusRing(QPainter& painter, const QRect& rect) const
{
    painter.setPen(QPen(TarnelThemeRoot::current().text(ThemeColor::accent), 2));
    painter.setBrush(Qt::NoBrush);
    // Half of the 2 px pen falls outside this outline, so the ring's outer edge lies 6 px in from
    // the sides and 1 px from top and bottom, exactly on the edge of the selection's shape. Change
    // the two insets together.
    painter.drawRoundedRect(QRectF(rect).adjusted(7, 2, -7, -2), 5, 5);
}

void SidebarDelegate::paintSelection(QPainter& painter, const QRect& rect) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.color(ThemeColor::selection));
    painter.drawRoundedRect(QRectF(rect).adjusted(6, 1, -6, -1), 6, 6);
}

QFont SidebarDelegate::unreadBadgeFont()
{
    return textFont(TextStyle::caption2, QFont::Bold);
}

QRectF SidebarDelegate::unreadBadgeRect(const QRect& rowRect, const QString& text)
{
    const QFontMetricsF metrics(unreadBadgeFont());
    const qreal centre = rowRect.center().y() + 0.5;
    const qreal right = rowRect.right() + 1 - trailing;
    // The capsule is never narrower than it is high, so short text gets a circle. With a font
    // height of 14, text 6 wide gives 18 by 18, and text 20 wide gives 32 by 18.
    const qreal width = std::max(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
    return QRectF(right - width, centre - (metrics.height() + 4) / 2, width, metrics.height() + 4);
}

void SidebarDelegate::paintTab(QPainter& painter, const QRect& rect, const SidebarRow& row) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const qreal centre = rect.center().y() + 0.5;
    icons::paint(painter, QRectF(rect.left() + leading - 1, centre - 8, 16, 16), navigationTabIcon(row.tab), theme.text(ThemeColor::accent));
    qreal right = rect.right() + 1 - trailing;
    // Only the alerts tab can have a badge. An empty text draws none, and the title then keeps the
    // full width.
    const QString badge = row.tab == NavigationTab::alerts ? unreadBadgeText(m_model.unreadAlertCount()) : QString();
    if (!badge.isEmpty()) {
        const QRectF capsule = unreadBadgeRect(rect, badge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.fill(ThemeColor::red));
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setFont(unreadBadgeFont());
        painter.setPen(theme.color(ThemeColor::onAccent));
        painter.drawText(capsule, Qt::AlignCenter, badge);
        // The title must end before the capsule, or a long one would run beneath it.
        right = capsule.left() - 6;
    }
    painter.setFont(textFont(TextStyle::body));
    painter.setPen(theme.color(ThemeColor::label));
    // The icon covers 13 to 29 in a row starting at 0, so a title starting at 37 leaves a gap of
    // 8.
    const QRectF title(rect.left() + leading + 23, rect.top(), right - rect.left() - leading - 23, rect.height());
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(row.title, Qt::ElideRight, int(title.width())));
}

void SidebarDelegate::paintGroupHeader(QPainter& painter, const QRect& rect, const SidebarRow& row) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const QColor secondary = theme.color(ThemeColor::secondaryLabel);
    const QRectF text = groupHeaderText(rect);
    icons::paint(painter, QRectF(text.left(), text.center().y() - 5, 10, 10), QStringLiteral("folder"), secondary);
    painter.setFont(groupHeaderFont());
    painter.setPen(secondary);
    const QRectF title = groupHeaderTitleRect(rect);
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(groupHeaderTitle(row.title), Qt::ElideRight, int(title.width())));
}

void SidebarDelegate::paintDropZone(QPainter& painter, const QRect& rect, const SidebarRow& row) const
{
    // The zone stays blank until its own group is the drop target. In an 8 px zone starting at 0,
    // the line then covers 3 to 5, the exact middle.
    if (m_state.dropTargetGroupId != row.id)
        return;
    painter.fillRect(QRectF(rect.left() + leading, rect.center().y(), rect.width() - leading - trailing, 2),
        TarnelThemeRoot::current().accent);
}

void SidebarDelegate::paintSectionHeader(QPainter& painter, const QRect& rect, const SidebarRow& row) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    painter.setFont(textFont(TextStyle::caption, QFont::DemiBold));
    painter.setPen(theme.color(ThemeColor::secondaryLabel));
    painter.drawText(QRectF(rect.left() + leading, rect.top() + 10, rect.width() - leading - trailing, rect.height() - 10),
        Qt::AlignVCenter | Qt::AlignLeft, row.title);
}

void SidebarDelegate::paintServer(QPainter& painter, const QRect& rect, const SidebarRow& row) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const Server* server = findServer(m_model, row.id);
    // The row comes from the SidebarModel but the server from the AppViewModel; if the server is
    // no longer there, the row's content stays blank.
    if (!server)
        return;
    const ServerRowLayout layout = serverRowLayout(rect, row.id);

    if (m_state.dropTargetServerId == row.id)
        painter.fillRect(QRectF(rect.left() + 4, rect.top(), rect.width() - 8, 2), theme.accent);

    const SidebarPulse pulse = serverPulse(m_model, row.id);
    const QColor fill = pulseColor(pulse, statusToneColor(serverStatusTone(m_model, *server), theme), theme);
    // Reduced motion stops only the breathing; the pulse's colour still shows, at full opacity.
    const bool animates = pulseAnimates(pulse) && !m_state.reduceMotion;
    // The opacity must be undone before the name is drawn, or the name would fade along with the
    // dot. Each paint only samples the shared clock, so the dots breathe in step and move only as
    // the row is repainted.
    painter.save();
    painter.setOpacity(animates ? AnimationClock::pulseOpacity(AnimationClock::shared().seconds()) : 1.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(layout.dot);
    painter.restore();

    painter.setFont(serverNameFont());
    painter.setPen(theme.color(ThemeColor::label));
    painter.drawText(layout.name, Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(row.title, Qt::ElideRight, int(layout.name.width())));

    // serverRowLayout asks the same function, so the indicator's rectangle is filled in whenever
    // one of the drawing cases is reached.
    switch (daemonIndicator(row.id)) {
    case DaemonIndicator::updating: {
        painter.save();
        painter.setPen(QPen(theme.color(ThemeColor::secondaryLabel), 1.6, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so the minus
        // sign makes the spinner turn clockwise. An angle of 90 gives a start of -1440, which is
        // six o'clock. The span of 270 degrees leaves a quarter open, without which no turning
        // would be seen. Insetting the box by 1 px keeps the 1.6 px stroke inside it.
        const int start = int(-AnimationClock::spinnerAngle(m_state.reduceMotion ? 0 : AnimationClock::shared().seconds()) * 16);
        painter.drawArc(layout.daemonIndicator.adjusted(1, 1, -1, -1), start, 270 * 16);
        painter.restore();
        break;
    }
    case DaemonIndicator::updateAvailable:
        icons::paint(painter, layout.daemonIndicator, QStringLiteral("arrow.up.circle.fill"), theme.text(ThemeColor::accent));
        break;
    case DaemonIndicator::none: break;
    }
    switch (alertIndicator(row.id)) {
    case AlertIndicator::snoozed:
        icons::paint(painter, layout.alertIndicator, QStringLiteral("moon.zzz.fill"), theme.text(ThemeColor::orange));
        break;
    case AlertIndicator::alerting:
        icons::paint(painter, layout.alertIndicator, QStringLiteral("bell.badge.fill"), theme.text(ThemeColor::red));
        break;
    case AlertIndicator::none: break;
    }
}
