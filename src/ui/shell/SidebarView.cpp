/*
 * Shows the rows and turns mouse, keyboard and drag input into selections, menus and server moves.
 * m_selection is the lasting choice: Qt's own selection is set from it after each rebuild, with
 * m_applyingSelection marking such changes as not the user's. A rebuild runs in a fixed order:
 * remember the keyboard's row, reset, lay out, select, restore the keyboard's row, recheck the
 * animation. Drop targets and the reduced-motion flag sit in m_state, which the delegate holds by
 * reference. The shared animation clock is subscribed to only while a visible row has something
 * moving.
 */
#include "ui/shell/SidebarView.h"

#include "app/AppViewModel.h"
#include "ui/shell/AnimationClock.h"
#include "ui/shell/Panels.h"
#include "ui/shell/ServerMenus.h"
#include "ui/shell/ServerStatus.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/PlainText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

// The delegate receives m_state by reference, so changing a field and updating the viewport is
// enough to show it; nothing has to be passed on.
SidebarView::SidebarView(AppViewModel& model, QWidget* parent)
    : KeyboardStopListView(parent)
    , m_model(model)
    , m_rows(new SidebarModel(model, this))
    , m_delegate(new SidebarDelegate(model, *m_rows, m_state, this))
{
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("Sidebar"));
    setModel(m_rows);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Drop targets are marked through m_state, so Qt's own indicator is turned off.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_state.reduceMotion = TarnelThemeRoot::reduceMotionEnabled();

    // The old rows are needed here, and after the reset the view's current index is gone, so this
    // has to hook the signal sent before it.
    connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this, &SidebarView::rememberCursor);
    connect(m_rows, &SidebarModel::rowsRebuilt, this, [this] {
        // Lay the rows out now: a drop or tooltip right after must find them.
        doItemsLayout();
        // applySelection() moves the keyboard to the selected row as a side effect, so
        // restoreCursor() has to come after it to put the keyboard back on a group header.
        applySelection();
        restoreCursor();
        updateAnimation();
    });
    connect(m_rows, &QAbstractItemModel::dataChanged, this, [this] {
        // The model reports its whole list as changed without saying which figures moved, so the
        // whole viewport is repainted.
        viewport()->update();
        updateAnimation();
    });
    // Without a theme root, the reduced-motion value read above stays in force.
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance()) {
        connect(root, &TarnelThemeRoot::reduceMotionChanged, this, [this](bool reduce) {
            m_state.reduceMotion = reduce;
            updateAnimation();
            viewport()->update();
        });
    }
    // The clock is shared and this connection is permanent, so ticks can arrive while this view is
    // not subscribed; onTick() drops them.
    connect(&AnimationClock::shared(), &AnimationClock::tick, this, &SidebarView::onTick);
    // The model filled its rows before rowsRebuilt was connected, so the first selection has to be
    // applied by hand.
    applySelection();
}

// The result is in viewport coordinates and is empty for a row that does not exist.
QRect SidebarView::rowRect(int row) const
{
    return visualRect(m_rows->index(row));
}

// Does not emit userSelected(), so a listener may call it in reply without a loop. A server that
// has no row yet is still remembered and becomes selected at the rebuild that adds it.
void SidebarView::setSelection(const SidebarSelection& selection)
{
    m_selection = selection;
    applySelection();
}

// Reads what the list shows, which can differ from m_selection: it is empty while the chosen
// server has no row.
std::optional<SidebarSelection> SidebarView::selectedRow() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    return m_rows->selectionAt(selected.first().row());
}

void SidebarView::applySelection()
{
    // The selection model calls selectionChanged() before these calls return, so the flag has to
    // be set around them. With no matching row only the visible selection is cleared; m_selection
    // is kept.
    m_applyingSelection = true;
    const int row = m_rows->rowOf(m_selection);
    if (row < 0)
        selectionModel()->clearSelection();
    else
        selectionModel()->setCurrentIndex(m_rows->index(row), QItemSelectionModel::ClearAndSelect);
    m_applyingSelection = false;
}

void SidebarView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    KeyboardStopListView::selectionChanged(selected, deselected);
    // A change that merely deselects leaves m_selection alone, so the choice can be applied again
    // later.
    if (m_applyingSelection || selected.indexes().isEmpty())
        return;
    if (const std::optional<SidebarSelection> chosen = m_rows->selectionAt(selected.indexes().first().row())) {
        // Stored before the signal goes out, so a slot that calls setSelection() has the last
        // word.
        m_selection = *chosen;
        Q_EMIT userSelected(*chosen);
    }
}

bool SidebarView::isKeyboardStop(const QModelIndex& index) const
{
    // A group's header is where its menu (Rename..., Delete Group) opens from;
    // the "Servers" header and the drop zones have nothing to do.
    return (m_rows->flags(index) & Qt::ItemIsSelectable)
        || m_rows->rowAt(index.row()).kind == SidebarRow::Kind::groupHeader;
}

QItemSelectionModel::SelectionFlags SidebarView::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // A row that cannot be selected (a group's header) takes the keyboard
    // without clearing what is shown.
    if (index.isValid() && !(m_rows->flags(index) & Qt::ItemIsSelectable))
        return QItemSelectionModel::NoUpdate;
    return KeyboardStopListView::selectionCommand(index, event);
}

void SidebarView::keyPressEvent(QKeyEvent* event)
{
    Qt::KeyboardModifiers modifiers = event->modifiers();
    // The modifiers are compared exactly below, so the keypad flag is removed first lest it spoil
    // the match. Ctrl+Shift+F10 still does not match.
    modifiers.setFlag(Qt::KeypadModifier, false);
    const bool menuKey = event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        openKeyboardMenu();
        event->accept();
        return;
    }
    KeyboardStopListView::keyPressEvent(event);
}

// Keeps a copy of the row rather than its index or number, as both lose their meaning in the
// reset. An earlier copy is discarded even when there is no current row.
void SidebarView::rememberCursor()
{
    const QModelIndex current = currentIndex();
    m_cursorBeforeRebuild.reset();
    if (current.isValid() && current.row() < m_rows->rowCount())
        m_cursorBeforeRebuild = m_rows->rowAt(current.row());
}

void SidebarView::restoreCursor()
{
    // Taking the value out empties the member, so a remembered row serves one rebuild at most.
    const std::optional<SidebarRow> before = std::exchange(m_cursorBeforeRebuild, std::nullopt);
    if (!before || before->kind != SidebarRow::Kind::groupHeader)
        return; // a tab or server row the keyboard was on is the selected one
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const SidebarRow& entry = m_rows->rowAt(row);
        if (entry.kind == before->kind && entry.id == before->id) {
            // The header is matched by group id, so a renamed group is still found. NoUpdate moves
            // the keyboard without disturbing the selection just applied. If the group was
            // deleted, the keyboard stays where applySelection() left it.
            selectionModel()->setCurrentIndex(m_rows->index(row), QItemSelectionModel::NoUpdate);
            return;
        }
    }
}

// The new menu belongs to the given parent. The result is nullptr for a row out of range, for
// tabs, drop zones and the "Servers" header, and for a row whose server or group has already left
// the application model.
QMenu* SidebarView::buildContextMenu(int row, QWidget* parent)
{
    if (row < 0 || row >= m_rows->rowCount())
        return nullptr;
    const SidebarRow& entry = m_rows->rowAt(row);
    if (entry.kind == SidebarRow::Kind::server) {
        for (const Server& server : m_model.servers()) {
            if (server.id == entry.id) {
                auto* menu = new QMenu(parent);
                fillServerContextMenu(*menu, m_model, server);
                return menu;
            }
        }
    }
    if (entry.kind == SidebarRow::Kind::groupHeader) {
        for (const ServerGroup& group : m_model.serverGroups()) {
            if (group.id == entry.id) {
                auto* menu = new QMenu(parent);
                // The callback runs later, when the group list may have changed, so it captures
                // the id by value and not the loop's reference.
                const QUuid id = group.id;
                fillGroupContextMenu(*menu, m_model, group, [this, id] { Q_EMIT renameGroupRequested(id); });
                return menu;
            }
        }
    }
    return nullptr;
}

QPoint SidebarView::keyboardMenuPosition(int row) const
{
    // QRect::bottom() is the last pixel inside the row. A row at y 40 with height 28 has bottom
    // 67, so the menu opens at 68, directly below it.
    const QRect rect = rowRect(row);
    return viewport()->mapToGlobal(QPoint(rect.left() + 14, rect.bottom() + 1)); // the rows' content inset
}

void SidebarView::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard (the platform's own menu key): the row the keyboard
    // is on, wherever the pointer is.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        openKeyboardMenu();
        return;
    }
    // A point beside the rows gives row -1, for which buildContextMenu() returns no menu.
    openContextMenu(indexAt(event->pos()).row(), event->globalPos(), false);
}

void SidebarView::openKeyboardMenu()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // The menu's position comes from the row's rectangle, so a row that is out of view must be
    // scrolled in first.
    scrollTo(current);
    openContextMenu(current.row(), keyboardMenuPosition(current.row()), true);
}

void SidebarView::openContextMenu(int row, QPoint globalPos, bool fromKeyboard)
{
    QMenu* menu = buildContextMenu(row, this);
    if (!menu)
        return;
    // popup() returns while the menu is still open, so the menu has to delete itself on closing;
    // otherwise each one would linger as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
    // Opened from the keyboard, the menu starts on its first item, as a
    // menu bar's menu does, and a screen reader speaks it. Down selects it
    // as the user would; setActiveAction would open its submenu too.
    if (fromKeyboard) {
        // sendEvent() delivers the event before it returns, so the event can live on the stack.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(menu, &down);
    }
}

bool SidebarView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = index.isValid()
            ? m_delegate->tooltipAt(visualRect(index), m_rows->rowAt(index.row()), help->pos())
            : QString();
        // Hiding on empty text removes a tooltip left over from another part of the row. The event
        // then counts as handled, so the base class does not show a tooltip of its own.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plain_text::toolTip(text), viewport());
        return true;
    }
    return KeyboardStopListView::viewportEvent(event);
}

QPixmap SidebarView::dragPreview(const Server& server) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const QFont font = textFont(TextStyle::body);
    QFont name = font;
    name.setPixelSize(12);
    const QFontMetrics metrics(name);
    const QMargins shadow = panelShadowMargins();
    // No wider than the sidebar: a long name elides.
    const int padding = 10 + 6 + 6 + 10;
    // At least 60 pixels remain for the name, however narrow the sidebar. At width 240 with side
    // margins of 8 each, the room is 240 - 32 - 16 = 192.
    const int room = std::max(60, width() - padding - shadow.left() - shadow.right());
    const QString title = metrics.elidedText(server.name, Qt::ElideRight, room);
    const QSize card(padding + metrics.horizontalAdvance(title), metrics.height() + 10);
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels and then given its ratio, so the painting below works in logical
    // units. At ratio 2, a preview of 100 by 30 gets 200 by 60 pixels.
    QPixmap pixmap(QSize(card.width() + shadow.left() + shadow.right(), card.height() + shadow.top() + shadow.bottom()) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card is inset by the shadow's margins so that the shadow is not cut off at the pixmap's
    // edge.
    const QRectF body(shadow.left(), shadow.top(), card.width(), card.height());
    paintShadow(painter, body, 6, QColor(0, 0, 0, 51), 4, QPointF(0, 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.color(ThemeColor::controlBackground));
    painter.drawRoundedRect(body, 6, 6);
    painter.setBrush(statusToneColor(serverStatusTone(m_model, server), theme));
    painter.drawEllipse(QRectF(body.left() + 10, body.center().y() - 3, 6, 6));
    painter.setFont(name);
    painter.setPen(theme.color(ThemeColor::label));
    // 22 is the left inset of 10, the dot's 6 and the gap of 6, the same parts that make up
    // padding; change them together.
    painter.drawText(body.adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
    return pixmap;
}

// Drags the current row, and only if it is a server; for other rows no drag begins.
void SidebarView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndex index = currentIndex();
    if (!index.isValid() || m_rows->rowAt(index.row()).kind != SidebarRow::Kind::server)
        return;
    QMimeData* data = m_rows->mimeData({ index });
    if (!data)
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    for (const Server& server : m_model.servers())
        if (server.id == m_rows->rowAt(index.row()).id)
            drag->setPixmap(dragPreview(server));
    // exec() runs until the drag ends, and the rows may be rebuilt meanwhile, so index must not be
    // used after it. Where a move is supported, it is the only action offered.
    drag->exec(supportedActions & Qt::MoveAction ? Qt::MoveAction : supportedActions);
}

void SidebarView::setDropTargets(std::optional<QUuid> server, std::optional<QUuid> group)
{
    // Move events keep coming while the pointer stays within one row; returning here avoids a
    // repaint for each of them.
    if (m_state.dropTargetServerId == server && m_state.dropTargetGroupId == group)
        return;
    m_state.dropTargetServerId = server;
    m_state.dropTargetGroupId = group;
    viewport()->update();
}

void SidebarView::dragEnterEvent(QDragEnterEvent* event)
{
    // Move events follow only if the enter event was accepted, so text is let in here and judged
    // by row in dragMoveEvent() and by content in dropEvent().
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarView::dragMoveEvent(QDragMoveEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const SidebarRow* row = index.isValid() ? &m_rows->rowAt(index.row()) : nullptr;
    if (row && row->kind == SidebarRow::Kind::server && event->mimeData()->hasText()) {
        setDropTargets(row->id, std::nullopt);
        event->acceptProposedAction();
    } else if (row && row->kind == SidebarRow::Kind::groupDropZone && event->mimeData()->hasText()) {
        setDropTargets(std::nullopt, row->id);
        event->acceptProposedAction();
    } else {
        // Group headers take no drop: a group that has servers is joined by dropping on one of
        // them. Clearing the targets removes the mark of the row just left.
        setDropTargets(std::nullopt, std::nullopt);
        event->ignore();
    }
}

void SidebarView::dragLeaveEvent(QDragLeaveEvent*)
{
    setDropTargets(std::nullopt, std::nullopt);
}

void SidebarView::dropEvent(QDropEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const QString payload = event->mimeData()->text();
    bool taken = false;
    if (index.isValid()) {
        // A copy, because the drop changes the application model while row.id is in use by
        // reference, and a rebuild would replace the list it lives in.
        const SidebarRow row = m_rows->rowAt(index.row());
        if (row.kind == SidebarRow::Kind::server)
            taken = dropOnServer(m_model, payload, row.id);
        else if (row.kind == SidebarRow::Kind::groupDropZone)
            taken = dropOnGroup(m_model, payload, row.id);
    }
    // The drag is over either way: no indicator stays behind.
    setDropTargets(std::nullopt, std::nullopt);
    if (taken) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Tells whether the row needs repainting on each tick: its daemon is being upgraded, or its status
// pulse animates. The row must exist.
bool SidebarView::rowMoves(int row) const
{
    const SidebarRow& entry = m_rows->rowAt(row);
    if (entry.kind != SidebarRow::Kind::server)
        return false;
    if (m_model.daemonUpgradesInProgress().contains(entry.id))
        return true;
    return pulseAnimates(serverPulse(m_model, entry.id));
}

void SidebarView::updateAnimation()
{
    bool moving = false;
    if (isVisible() && !m_state.reduceMotion) {
        // These points hit the first and last visible rows. When the rows end above the bottom
        // edge, the lower point hits nothing and the last row is used: with 6 rows, to is 5.
        const QModelIndex first = indexAt(QPoint(1, 1));
        const QModelIndex last = indexAt(QPoint(1, viewport()->height() - 1));
        const int from = first.isValid() ? first.row() : 0;
        const int to = last.isValid() ? last.row() : m_rows->rowCount() - 1;
        for (int row = from; row <= to && !moving; ++row)
            moving = rowMoves(row);
    }
    // Acting only on a change keeps subscribe and unsubscribe paired, however often this is
    // called.
    if (moving == m_animating)
        return;
    m_animating = moving;
    if (moving)
        AnimationClock::shared().subscribe(this);
    else
        AnimationClock::shared().unsubscribe(this);
}

void SidebarView::onTick()
{
    if (!m_animating)
        return;
    const QModelIndex first = indexAt(QPoint(1, 1));
    const QModelIndex last = indexAt(QPoint(1, viewport()->height() - 1));
    const int from = first.isValid() ? first.row() : 0;
    const int to = last.isValid() ? last.row() : m_rows->rowCount() - 1;
    for (int row = from; row <= to; ++row) {
        // Checked again on each tick, since a row's state can have changed since the subscription.
        if (!rowMoves(row))
            continue;
        const QRect rect = rowRect(row);
        const ServerRowLayout layout = m_delegate->serverRowLayout(rect, m_rows->rowAt(row).id);
        // Only the moving parts are repainted, not the row. The extra pixel on each side covers
        // smoothed edges.
        viewport()->update(layout.dot.toAlignedRect().adjusted(-1, -1, 1, 1));
        if (!layout.daemonIndicator.isEmpty())
            viewport()->update(layout.daemonIndicator.toAlignedRect().adjusted(-1, -1, 1, 1));
    }
}

void SidebarView::showEvent(QShowEvent* event)
{
    KeyboardStopListView::showEvent(event);
    updateAnimation();
}

void SidebarView::hideEvent(QHideEvent* event)
{
    KeyboardStopListView::hideEvent(event);
    // isVisible() is already false here, so this ends the subscription and a hidden sidebar takes
    // no part in the animation.
    updateAnimation();
}

void SidebarView::scrollContentsBy(int dx, int dy)
{
    // The base class scrolls first, so that updateAnimation() looks at the rows now in view; a
    // moving row may have entered or left.
    KeyboardStopListView::scrollContentsBy(dx, dy);
    updateAnimation();
}
