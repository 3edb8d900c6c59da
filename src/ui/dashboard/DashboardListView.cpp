/*
 * Connects the row model and its delegate to the user's input. Clicks and activation turn a row
 * into a server id and hand it to the application model, while the context menu only emits
 * requests carrying that id. The viewport's width is passed to the delegate before the rows are
 * laid out again. After new figures arrive, updateChangedRows() walks the rows in view and
 * repaints those whose signature differs from the one last painted.
 */
#include "ui/dashboard/DashboardListView.h"

#include "app/AppViewModel.h"
#include "ui/dashboard/DashboardListModel.h"
#include "ui/dashboard/ServerRowDelegate.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>

DashboardListView::DashboardListView(AppViewModel& model, QWidget* parent)
    : KeyboardStopListView(parent)
    , m_model(model)
    , m_rows(new DashboardListModel(model, this))
    , m_delegate(new ServerRowDelegate(model, *m_rows, this))
{
    setObjectName(QStringLiteral("dashboardList"));
    setAccessibleName(QStringLiteral("Servers"));
    setModel(m_rows);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    // Section tops, headers and server rows differ in height, so one row's size cannot stand for
    // the rest.
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);

    // Yields an id for server rows only, so clicks on titles, headers and the end row do nothing.
    const auto serverOf = [this](const QModelIndex& index) -> std::optional<QUuid> {
        if (!index.isValid())
            return std::nullopt;
        const QVariant id = index.data(DashboardListModel::ServerIdRole);
        return id.isValid() ? std::optional<QUuid>(id.toUuid()) : std::nullopt;
    };
    connect(this, &QListView::clicked, this, [this, serverOf](const QModelIndex& index) {
        if (const std::optional<QUuid> id = serverOf(index))
            m_model.setNavigateToServer(*id);
    });
    // Return arrives as activation. Where the platform activates on a single click, both signals
    // come for the same row and set the same id.
    connect(this, &QListView::activated, this, [this, serverOf](const QModelIndex& index) {
        if (const std::optional<QUuid> id = serverOf(index))
            m_model.setNavigateToServer(*id);
    });
}

bool DashboardListView::viewportEvent(QEvent* event)
{
    // Rows take the viewport's width (less a scroll bar when one shows).
    if (event->type() == QEvent::Resize && m_delegate->rowWidth() != viewport()->width()) {
        m_delegate->setRowWidth(viewport()->width());
        scheduleDelayedItemsLayout();
    }
    return KeyboardStopListView::viewportEvent(event);
}

bool DashboardListView::isKeyboardStop(const QModelIndex& index) const
{
    // Section tops and headers are passed over.
    return index.data(DashboardListModel::ServerIdRole).isValid();
}

QMenu* DashboardListView::makeRowMenu(const QUuid& serverId)
{
    const Server* server = nullptr;
    for (const Server& s : m_model.servers())
        if (s.id == serverId)
            server = &s;
    // The server may have been removed since the row was drawn; then there is no menu.
    if (!server)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("serverRowMenu"));
    QAction* refresh = menu->addAction(tr("Refresh Now"));
    refresh->setObjectName(QStringLiteral("refreshNow"));
    // The actions capture the id and not the server pointer, because the list may change while the
    // menu is open.
    connect(refresh, &QAction::triggered, this, [this, serverId] { Q_EMIT refreshRequested(serverId); });
    menu->addSeparator();
    // The label is fixed when the menu is built; the signal asks for a toggle and does not say
    // which way.
    QAction* toggle = menu->addAction(server->isEnabled ? tr("Disable") : tr("Enable"));
    toggle->setObjectName(QStringLiteral("toggleEnabled"));
    connect(toggle, &QAction::triggered, this, [this, serverId] { Q_EMIT enabledToggleRequested(serverId); });
    menu->addSeparator();
    QAction* settings = menu->addAction(tr("Server Settings…"));
    settings->setObjectName(QStringLiteral("serverSettings"));
    connect(settings, &QAction::triggered, this, [this, serverId] { Q_EMIT settingsRequested(serverId); });
    return menu;
}

QRect DashboardListView::rowRect(const QUuid& serverId) const
{
    const int row = m_rows->rowOfServer(serverId);
    // An unknown server gives row -1 and so an empty rectangle.
    return row < 0 ? QRect() : visualRect(m_rows->index(row));
}

int DashboardListView::updateChangedRows()
{
    int changed = 0;
    const int height = viewport()->height();
    // Starts at the row under the top edge, which may be partly scrolled out, and steps down; past
    // the last row the sibling is invalid and ends the loop.
    for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = index.siblingAtRow(index.row() + 1)) {
        const QRect rect = visualRect(index);
        // In a viewport 400 high, a row whose top is at 399 still shows one line, while one at 400
        // is out of view.
        if (rect.top() >= height)
            break;
        const Server* server = m_rows->serverAt(index.row());
        if (!server)
            continue;
        const std::optional<ServerRowState> state = m_delegate->rowState(index.row());
        // The name is part of the signature, so a renamed server is repainted even when its
        // figures stay the same.
        if (state && m_delegate->paintedSignature(server->id) != ServerRowDelegate::signature(*state, server->name)) {
            viewport()->update(rect);
            ++changed;
        }
    }
    return changed;
}

void DashboardListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    const QVariant id = index.isValid() ? index.data(DashboardListModel::ServerIdRole) : QVariant();
    if (!id.isValid())
        return;
    QMenu* menu = makeRowMenu(id.toUuid());
    if (!menu)
        return;
    // The menu is a child of the view, so without this each one opened would stay in memory until
    // the view goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, unlike exec(), so the signal below goes out while the menu is open.
    menu->popup(event->globalPos());
    Q_EMIT rowMenuShown(menu);
}
