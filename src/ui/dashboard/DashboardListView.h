#pragma once

// The dashboard's list: one item view over the typed rows, laid out at the
// viewport's width and painted by ServerRowDelegate; only the rows in view
// are painted. A click on a server row asks the main window to show that
// server; the context menu of a server row offers "Refresh Now", "Disable"
// or "Enable", and "Server Settings…". The arrow keys move a focus ring over
// the server rows (section tops and headers are passed over); Return opens
// the server as a click does.

#include "ui/shell/KeyboardStopListView.h"

#include <QUuid>

class AppViewModel;
class DashboardListModel;
class QMenu;
class ServerRowDelegate;
struct Server;

class DashboardListView : public KeyboardStopListView {
    Q_OBJECT

public:
    explicit DashboardListView(AppViewModel& model, QWidget* parent = nullptr);

    DashboardListModel& rows() const { return *m_rows; }
    ServerRowDelegate& rowDelegate() const { return *m_delegate; }

    // The context menu of a server's row, as it pops up (the caller owns it).
    QMenu* makeRowMenu(const QUuid& serverId);
    // The visual rectangle of a server's row, or an empty one.
    QRect rowRect(const QUuid& serverId) const;

    // Repaints the server rows in view whose look changed since they were
    // painted (a poll of a server out of view repaints nothing); returns how
    // many. Everything else is repainted with update().
    int updateChangedRows();

Q_SIGNALS:
    void refreshRequested(const QUuid& serverId);
    void enabledToggleRequested(const QUuid& serverId);
    void settingsRequested(const QUuid& serverId);
    // The last row menu popped up, for tests.
    void rowMenuShown(QMenu* menu);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool isKeyboardStop(const QModelIndex& index) const override;
    bool viewportEvent(QEvent* event) override;

private:
    AppViewModel& m_model;
    DashboardListModel* m_rows;
    ServerRowDelegate* m_delegate;
};
