#pragma once

// The sidebar's list: tabs, group sections and server rows, drawn by
// SidebarDelegate over SidebarModel. It turns clicks into selections, drags a
// server as its upper-case UUID, shows the drop indicators and hands drops to
// the model, opens the context menus, shows the dot's tooltip, and runs the
// pulse of warming and recovering dots on the shared animation clock (only
// while such a row is visible and Reduce Motion is off).
//
// The arrow keys move the selection over the tabs and servers and show the
// focus ring on the row they reach. They stop on a group's header too, which
// takes the ring but leaves the selection where it is; the "Servers" header
// and the drop zones are passed over. The context-menu key and Shift+F10
// open the menu of the row the keyboard is on, under that row. A rebuild of
// the rows keeps the keyboard on the row it was on while that row is still
// listed (a renamed group's header).
//
// The selection belongs to the main window: setSelection() marks its row
// (none when the server is gone) and userSelected reports a click.

#include "ui/shell/KeyboardStopListView.h"
#include "ui/shell/SidebarDelegate.h"
#include "ui/shell/SidebarModel.h"

class AppViewModel;
class QMenu;

class SidebarView : public KeyboardStopListView {
    Q_OBJECT

public:
    explicit SidebarView(AppViewModel& model, QWidget* parent = nullptr);

    SidebarModel& rows() { return *m_rows; }
    SidebarDelegate& rowDelegate() { return *m_delegate; }
    const SidebarPaintState& paintState() const { return m_state; }

    void setSelection(const SidebarSelection& selection);
    // The selected row's selection, or none when no row is selected.
    std::optional<SidebarSelection> selectedRow() const;

    // The context menu of a row (owned by the caller), or none for rows
    // without one.
    QMenu* buildContextMenu(int row, QWidget* parent);
    // Where the menu opened from the keyboard for a row shows: under the
    // row's leading part, in global coordinates.
    QPoint keyboardMenuPosition(int row) const;
    // The drag image of a server: its status dot and name on a small card.
    QPixmap dragPreview(const Server& server) const;

    // Whether the view is subscribed to the animation clock.
    bool isAnimating() const { return m_animating; }
    // The row rectangle of a row index, in viewport coordinates.
    QRect rowRect(int row) const;

Q_SIGNALS:
    void userSelected(const SidebarSelection& selection);
    void renameGroupRequested(const QUuid& groupId);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    bool isKeyboardStop(const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;

private:
    void openKeyboardMenu();
    void openContextMenu(int row, QPoint globalPos, bool fromKeyboard);
    void rememberCursor();
    void restoreCursor();
    void applySelection();
    void setDropTargets(std::optional<QUuid> server, std::optional<QUuid> group);
    void updateAnimation();
    void onTick();
    bool rowMoves(int row) const;

    AppViewModel& m_model;
    SidebarModel* m_rows;
    SidebarDelegate* m_delegate;
    SidebarPaintState m_state;
    SidebarSelection m_selection = SidebarSelection::ofTab(NavigationTab::dashboard);
    bool m_applyingSelection = false;
    std::optional<SidebarRow> m_cursorBeforeRebuild; // the keyboard's row when the rows were rebuilt
    bool m_animating = false;
};
