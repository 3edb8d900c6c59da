/*
 * Paints the rows of the server list and finds their tooltips. A row's state is gathered from the
 * model again for each paint or tooltip, and both take their rectangles from the same helpers, so
 * the pointer is tested against the places that are drawn. A card can span several rows: each row
 * first paints its slice of the card, then its own content over it. The fonts, row width and
 * trailing width are members shared by the rows, which keeps the columns aligned. Painting a
 * server also records a signature of what was shown, for later comparison.
 */
#include "ui/dashboard/ServerRowDelegate.h"

#include "app/AppViewModel.h"
#include "ui/dashboard/DashboardListModel.h"
#include "ui/dashboard/GaugePainting.h"
#include "ui/dashboard/SectionCardSlices.h"
#include "ui/dashboard/TextFitting.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/PlainText.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

using namespace rowlayout;

namespace {

constexpr double headerDividerOpacity = 0.6;
constexpr double rowDividerOpacity = 0.35;
constexpr double selectionOpacity = 0.12;
constexpr double badgeFillOpacity = 0.15;
constexpr double badgeBorderOpacity = 0.35;
constexpr double jumpMarkSize = 10;
constexpr double titleInset = 6;

QFont sectionTitleFont()
{
    return trackedFont(textFont(TextStyle::caption, QFont::DemiBold), 0.8);
}

// A group's title over its card, in the card's column.
QRectF sectionTitleRect(const QRectF& rowRect)
{
    const double height = std::ceil(QFontMetricsF(sectionTitleFont()).height());
    const QRectF column = ServerRowDelegate::cardColumn(rowRect).adjusted(titleInset, 0, -titleInset, 0);
    return QRectF(column.left(), rowRect.bottom() + 1 - DashboardRowMetrics::titleSpacing - height, column.width(), height);
}

bool isElided(const QString& text, const QFont& font, const QRectF& rect)
{
    // Measures with the same elision mode and clamped width as drawElided, so the answer matches
    // what is painted as long as the caller passes the same font.
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, rect.width())) != text;
}

void drawElided(QPainter& painter, const QRectF& rect, const QString& text, Qt::Alignment alignment)
{
    // Elides with the painter's current font, so the caller has to set the font first. In a very
    // narrow row the rectangle's width can be negative; it is then treated as 0.
    painter.drawText(rect, alignment | Qt::AlignVCenter,
        QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, std::max(0.0, rect.width())));
}

} // namespace

ServerRowDelegate::ServerRowDelegate(AppViewModel& model, const DashboardListModel& rows, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_rows(rows)
    , m_fonts(ServerRowFonts::current())
{
}

// The fonts are a copy taken at construction. After a font change, painting and measuring go on
// with the old ones until this is called.
void ServerRowDelegate::updateFonts()
{
    m_fonts = ServerRowFonts::current();
}

QRectF ServerRowDelegate::cardColumn(const QRectF& rowRect)
{
    return rowRect.adjusted(DashboardRowMetrics::listPadding, 0, -DashboardRowMetrics::listPadding, 0);
}

QSize ServerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // An index past the current rows gets an empty size instead of an out-of-range read; paint has
    // the same guard.
    if (!index.isValid() || index.row() >= m_rows.rows().size())
        return {};
    // The width comes from m_rowWidth and not from the option, and the height was already decided
    // by the list model.
    return QSize(m_rowWidth, int(m_rows.rowAt(index.row()).height));
}

std::optional<ServerRowState> ServerRowDelegate::rowState(int row) const
{
    // Rows without a server, such as headers and group titles, have no state; callers use the
    // empty result to skip them.
    const Server* server = m_rows.serverAt(row);
    if (!server)
        return std::nullopt;
    const auto stats = m_model.latestStats().constFind(server->id);
    const auto error = m_model.connectionErrors().constFind(server->id);
    // Missing stats or a missing error are passed as null pointers. The current wall time is an
    // input too, so the state can differ between two calls even when the model has not changed.
    return serverRowState(*server, stats != m_model.latestStats().constEnd() ? &*stats : nullptr,
        error != m_model.connectionErrors().constEnd() ? &*error : nullptr, m_model.selectedServerId() == server->id,
        m_model.needsDaemonUpdate(*server), m_model.clock().wallNow());
}

ServerRowGeometry ServerRowDelegate::rowGeometry(const QRectF& rowRect) const
{
    return serverRowGeometry(cardColumn(rowRect), m_trailingWidth);
}

TrailingGeometry ServerRowDelegate::trailingParts(const QRectF& rowRect, const ServerRowState& state) const
{
    // Absent texts are passed as null. The parts are measured with m_fonts, the same fonts
    // paintTrailing draws with.
    return trailingGeometry(rowGeometry(rowRect).trailing, state.showsUpdateBadge,
        state.containerText ? &*state.containerText : nullptr, state.ageText ? &*state.ageText : nullptr, m_fonts);
}

QRectF ServerRowDelegate::jumpHostMarkRect(const QRectF& rowRect, const QString& name) const
{
    const QRectF room = rowGeometry(rowRect).name;
    // The mark's own width and the gap are set aside first. After a short name the mark follows
    // the text directly; after a long one it stops with its right edge at the end of the name's
    // room, and the name is elided before it.
    const double available = std::max(0.0, room.width() - jumpMarkSize - nameSpacing);
    const double nameWidth = std::min(available, std::ceil(QFontMetricsF(m_fonts.name).horizontalAdvance(name)));
    return QRectF(room.left() + nameWidth + nameSpacing, room.center().y() - jumpMarkSize / 2, jumpMarkSize, jumpMarkSize);
}

void ServerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.rows().size())
        return;
    const DashboardRow& row = m_rows.rowAt(index.row());
    const QRectF rect(option.rect);
    // The view uses one painter for many rows, so pens, fonts and hints set here must not carry
    // over to the next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The card is the background and goes first; anything painted earlier would be covered by it.
    paintCards(*painter, rect, row);
    switch (row.kind) {
    case DashboardRow::Kind::sectionTop: paintSectionTop(*painter, rect, row); break;
    case DashboardRow::Kind::columnHeader: paintHeader(*painter, rect); break;
    case DashboardRow::Kind::server:
        if (const std::optional<ServerRowState> state = rowState(index.row())) {
            // A state exists only when serverAt returned a server, so the pointer is not null
            // here.
            const QString& name = m_rows.serverAt(index.row())->name;
            paintServer(*painter, rect, row, *state, name);
            // Stored right after painting, so paintedSignature describes what was last drawn for
            // this server.
            m_painted.insert(row.serverId, signature(*state, name));
            // The row the arrow keys move, once the keyboard is in use.
            if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_KeyboardFocusChange) {
                painter->setPen(QPen(TarnelThemeRoot::current().text(ThemeColor::accent), 2));
                painter->setBrush(Qt::NoBrush);
                // The pen is 2 wide and centred on its path, so an inset of 3 and 2 puts the
                // ring's outer edge at 2 and 1, the outline of the selection fill.
                painter->drawRoundedRect(cardColumn(rect).adjusted(3, 2, -3, -2), selectionRadius, selectionRadius);
            }
        }
        break;
    case DashboardRow::Kind::listEnd: break;
    }
    painter->restore();
}

void ServerRowDelegate::paintCards(QPainter& painter, const QRectF& rowRect, const DashboardRow& row) const
{
    const QRectF column = cardColumn(rowRect);
    // A span places the whole card relative to this row. With a top of -40 and a height of 300,
    // the card starts 40 above the row, and the row's rectangle as the clip limits the drawing to
    // the part inside it.
    for (const CardSpan& span : row.cards)
        paintSectionCardSlice(painter, QRectF(column.left(), rowRect.top() + span.top, column.width(), span.height),
            rowRect, TarnelThemeRoot::current());
}

void ServerRowDelegate::paintSectionTop(QPainter& painter, const QRectF& rowRect, const DashboardRow& row) const
{
    if (!row.title)
        return;
    const TarnelTheme& theme = TarnelThemeRoot::current();
    painter.setFont(sectionTitleFont());
    painter.setPen(theme.color(ThemeColor::secondaryLabel));
    drawElided(painter, sectionTitleRect(rowRect), row.title->toUpper(), Qt::AlignLeft);
}

void ServerRowDelegate::paintHeader(QPainter& painter, const QRectF& rowRect) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const QRectF column = cardColumn(rowRect);
    const auto titles = serverRowHeaderTitles();
    // Titles and rectangles are matched by index, so both must have the same order and length. The
    // trailing width is the one the server rows use, which sets each title over its column.
    const auto rects = headerTitleRects(column, m_trailingWidth);
    painter.setFont(m_fonts.headerTitle);
    painter.setPen(theme.color(ThemeColor::secondaryLabel));
    for (size_t i = 0; i < titles.size(); ++i)
        drawElided(painter, rects[i], titles[i], Qt::AlignLeft);
    painter.fillRect(QRectF(column.left(), rowRect.bottom() + 1 - 1, column.width(), 1),
        withOpacity(theme.color(ThemeColor::separator), headerDividerOpacity));
}

void ServerRowDelegate::paintServer(QPainter& painter, const QRectF& rowRect, const DashboardRow& row,
    const ServerRowState& state, const QString& name) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const QRectF column = cardColumn(rowRect);
    // The divider belongs to the lower of two rows, so the first row of a card has none.
    if (!row.firstInCard)
        painter.fillRect(QRectF(column.left(), rowRect.top(), column.width(), 1),
            withOpacity(theme.color(ThemeColor::separator), rowDividerOpacity));
    // Drawn over the card and under the texts. The inset of 1 at the top leaves the row's divider
    // visible.
    if (state.isSelected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(theme.accent, selectionOpacity));
        painter.drawRoundedRect(column.adjusted(2, 1, -2, -1), selectionRadius, selectionRadius);
    }

    const ServerRowGeometry g = rowGeometry(rowRect);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.color(state.healthColor));
    painter.drawEllipse(g.dot);

    painter.setFont(m_fonts.name);
    painter.setPen(theme.color(ThemeColor::label));
    QRectF nameRect = g.name;
    if (state.showsJumpHost) {
        const QRectF mark = jumpHostMarkRect(rowRect, name);
        // Ends the name one gap before the mark, which leaves exactly the width jumpHostMarkRect
        // gave it.
        nameRect.setRight(mark.left() - nameSpacing);
        icons::paint(painter, mark, QStringLiteral("arrow.triangle.branch"), theme.text(ThemeColor::blue));
    }
    drawElided(painter, nameRect, name, Qt::AlignLeft);

    // The middle shows one thing at a time: the error, the waiting text or the three metric cells.
    switch (state.middle) {
    case RowMiddle::error:
        painter.setFont(m_fonts.caption);
        painter.setPen(theme.text(ThemeColor::orange));
        drawElided(painter, g.middle, state.errorText, Qt::AlignLeft);
        break;
    case RowMiddle::waiting:
        painter.setFont(m_fonts.caption);
        painter.setPen(theme.color(ThemeColor::tertiaryLabel));
        drawElided(painter, g.middle, waitingText(), Qt::AlignLeft);
        break;
    case RowMiddle::cells:
        for (int i = 0; i < 3; ++i)
            paintCell(painter, g.cells[i], state.cells[i]);
        break;
    }
    paintTrailing(painter, rowRect, state);
}

void ServerRowDelegate::paintCell(QPainter& painter, const MetricCellGeometry& geometry, const MetricCellState& cell) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    painter.setFont(m_fonts.cell);
    painter.setPen(theme.color(cell.isPlaceholder ? ThemeColor::tertiaryLabel : ThemeColor::label));
    drawElided(painter, geometry.text, cell.text, Qt::AlignLeft);
    paintCapsule(painter, geometry.bar, theme.color(ThemeColor::barTrack));
    // The fill lies over the full track and takes its fraction of the width: 0.42 of a bar 50 wide
    // is 21. The fraction has to stay within 0 and 1, or the fill would run past the track.
    paintCapsule(painter, QRectF(geometry.bar.topLeft(), QSizeF(geometry.bar.width() * cell.barFraction, geometry.bar.height())),
        theme.color(cell.barColor));
}

void ServerRowDelegate::paintTrailing(QPainter& painter, const QRectF& rowRect, const ServerRowState& state) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const TrailingGeometry parts = trailingParts(rowRect, state);
    if (state.showsUpdateBadge) {
        const QRectF badge = parts.updateBadge;
        const double radius = badge.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(theme.accent, badgeFillOpacity));
        painter.drawRoundedRect(badge, radius, radius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(theme.accent, badgeBorderOpacity), 0.5));
        // Half of the 0.5 pen is 0.25, so this inset keeps the border within the badge's fill.
        painter.drawRoundedRect(badge.adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25, radius - 0.25);
        // Padding of 7, an icon of 11 and a gap of 4 put the text 22 from the badge's left edge.
        // The text is not elided, so the width that trailingGeometry gives the badge has to allow
        // for these numbers.
        const QRectF inner = badge.adjusted(7, 0, -7, 0);
        icons::paint(painter, QRectF(inner.left(), badge.center().y() - 5.5, 11, 11), QStringLiteral("arrow.up.circle.fill"),
            theme.text(ThemeColor::accent));
        painter.setFont(m_fonts.badge);
        painter.setPen(theme.text(ThemeColor::accent));
        painter.drawText(inner.adjusted(15, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, updateBadgeText());
    }
    if (state.containerText) {
        const QRectF badge = parts.containerBadge;
        const QColor green = theme.text(ThemeColor::green); // the count reads at 4.5:1
        icons::paint(painter, QRectF(badge.left(), badge.center().y() - 5, 10, 10), QStringLiteral("shippingbox.fill"), green);
        painter.setFont(m_fonts.containers);
        painter.setPen(green);
        // The icon is 10 wide with a gap of 3 before the count, which is not elided either.
        painter.drawText(badge.adjusted(13, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, *state.containerText);
    }
    if (state.ageText) {
        painter.setFont(m_fonts.age);
        painter.setPen(theme.color(ThemeColor::tertiaryLabel));
        drawElided(painter, parts.age, *state.ageText, Qt::AlignLeft);
    }
}

// Folds what a server row shows into one number, so a change can be noticed without keeping the
// old state. A newly drawn property has to be mixed in here unless accessibleText already contains
// it; otherwise its change would leave the signature the same.
size_t ServerRowDelegate::signature(const ServerRowState& state, const QString& name)
{
    // The accessible text holds the name, the middle's texts, the badges and the age.
    size_t seed = qHashMulti(0, name, state.accessibleText, int(state.healthColor), state.isSelected);
    for (const MetricCellState& cell : state.cells)
        seed = qHashMulti(seed, cell.text, int(cell.barColor), cell.barFraction, cell.isPlaceholder);
    return seed;
}

std::optional<size_t> ServerRowDelegate::paintedSignature(const QUuid& serverId) const
{
    // Empty for a server that has not been painted yet, which a caller can tell apart from an
    // outdated signature.
    const auto it = m_painted.constFind(serverId);
    return it == m_painted.constEnd() ? std::nullopt : std::optional<size_t>(*it);
}

QString ServerRowDelegate::tooltipAt(const QRectF& rowRect, int row, QPointF point) const
{
    // A group's title cut short reads in full.
    if (row >= 0 && row < m_rows.rows().size()) {
        const DashboardRow& entry = m_rows.rowAt(row);
        if (entry.kind == DashboardRow::Kind::sectionTop && entry.title) {
            const QRectF title = sectionTitleRect(rowRect);
            // The check uses the capitals because they are what is drawn, while the tip gives the
            // title as written. A title that fits gets no tip.
            return title.contains(point) && isElided(entry.title->toUpper(), sectionTitleFont(), title) ? *entry.title
                                                                                                         : QString();
        }
    }
    const std::optional<ServerRowState> state = rowState(row);
    if (!state)
        return {};
    const Server* server = m_rows.serverAt(row);
    // Tested before the name, because the mark lies inside the name's room and the name's tip
    // would otherwise hide it.
    if (state->showsJumpHost && jumpHostMarkRect(rowRect, server->name).contains(point))
        return jumpHostTooltip();
    const TrailingGeometry parts = trailingParts(rowRect, *state);
    if (state->showsUpdateBadge && parts.updateBadge.contains(point))
        return updateBadgeTooltip();
    if (state->containerText && parts.containerBadge.contains(point))
        return containerBadgeTooltip();
    const ServerRowGeometry g = rowGeometry(rowRect);
    // Texts that may be cut short read in full.
    if (state->middle == RowMiddle::error && g.middle.contains(point))
        return state->errorText;
    // Unlike a group's title, the name is not checked for elision, so its tip appears over the
    // whole room, even beside a short name.
    if (g.name.contains(point))
        return server->name;
    return {};
}

bool ServerRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = tooltipAt(QRectF(option.rect), index.row(), event->pos());
    // Hides a tip left from another part of the row when the pointer rests where there is none.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), plain_text::toolTip(tip), view->viewport(), option.rect);
    return true;
}
