#pragma once

// The menus that act on one server or one group, shared by the sidebar and
// the tray: the snooze submenu, "Move to Group", "Reset Alert State" and the
// group header's "Rename..." and "Delete Group". Each item calls a model
// operation; menus are built when they open, from the model's state then.

#include <QString>
#include <QUuid>

#include <functional>

class AppViewModel;
class QAction;
class QFont;
class QMenu;
struct Server;
struct ServerGroup;

// How wide a server's or group's name may make a menu, a pop-up list or a
// check box.
constexpr int itemNameWidth = 320;
// The name elided in `font` to itemNameWidth.
QString elidedItemName(const QString& name, const QFont& font);

// An item, or a submenu, titled with a server's or group's name: shown as
// written (an "&" is no mnemonic) and, when long, elided in the menu's font
// to itemNameWidth, the whole name in the item's tool tip.
QAction* addNamedAction(QMenu& menu, const QString& name);
QMenu* addNamedMenu(QMenu& menu, const QString& name);

// The snooze submenu's title: "Snoozed (2h 15m)" while snoozed, else
// "Snooze Alerts".
QString snoozeMenuTitle(const AppViewModel& model, const QUuid& serverId);

// While snoozed: "Snoozed for <time>" (when a time is left), a separator,
// "Unsnooze", a separator; then one item per duration.
void fillSnoozeMenu(QMenu& menu, AppViewModel& model, const QUuid& serverId);

// "None (ungrouped)", a separator, then one item per group in sortOrder.
void fillMoveToGroupMenu(QMenu& menu, AppViewModel& model, const QUuid& serverId);

// The sidebar's context menu of a server: the snooze submenu, "Move to Group"
// when groups exist, and "Reset Alert State" when the server has alert states.
void fillServerContextMenu(QMenu& menu, AppViewModel& model, const Server& server);

// "Rename..." (which calls `rename`) and "Delete Group", which deletes at once.
void fillGroupContextMenu(QMenu& menu, AppViewModel& model, const ServerGroup& group, std::function<void()> rename);
