/*
 * Fills menus for servers and groups with actions that call the view model. Each function appends
 * to the menu it is given and reads the model once, at that time, so a menu shows the state it was
 * filled in and a second fill would repeat its items. The actions run later, after the function
 * has returned: they hold ids by value and the model by pointer, so the model must outlive the
 * menu. The menu is the context of each connection, which ends with it.
 */
#include "ui/shell/ServerMenus.h"

#include "app/AppViewModel.h"
#include "ui/shell/Icons.h"
#include "ui/shell/PlainText.h"
#include "ui/shell/SidebarRows.h"

#include <QFontMetrics>
#include <QMenu>

namespace {

// Shortens a name to the menu's width limit and offers the full one as a tooltip only when
// something was cut off. QMenu hides its items' tooltips by default, so they are switched on for
// the whole menu at the first such name.
void showName(QMenu& menu, QAction* item, const QString& name)
{
    const QString shown = elidedItemName(name, menu.font());
    item->setText(plain_text::buttonText(shown));
    if (shown != name) {
        item->setToolTip(plain_text::toolTip(name));
        menu.setToolTipsVisible(true);
    }
}

} // namespace

QString elidedItemName(const QString& name, const QFont& font)
{
    return QFontMetrics(font).elidedText(name, Qt::ElideRight, itemNameWidth);
}

QAction* addNamedAction(QMenu& menu, const QString& name)
{
    // The item starts without text because showName() sets it, working from the menu's font.
    QAction* item = menu.addAction(QString());
    showName(menu, item, name);
    return item;
}

QMenu* addNamedMenu(QMenu& menu, const QString& name)
{
    QMenu* sub = menu.addMenu(QString());
    // A submenu's title is the text of its action in the parent menu, so it is shortened like any
    // other item, and its tooltip setting belongs to the parent.
    showName(menu, sub->menuAction(), name);
    return sub;
}

QString snoozeMenuTitle(const AppViewModel& model, const QUuid& serverId)
{
    if (model.isSnoozedNow(serverId))
        return QStringLiteral("Snoozed (%1)").arg(model.snoozeRemainingText(serverId).value_or(QString()));
    return QStringLiteral("Snooze Alerts");
}

// A snoozed server gets the remaining time and "Unsnooze" above the durations. The durations
// follow in both cases, so a running snooze can be given another length without ending it first.
void fillSnoozeMenu(QMenu& menu, AppViewModel& model, const QUuid& serverId)
{
    AppViewModel* vm = &model;
    if (model.isSnoozedNow(serverId)) {
        if (const std::optional<QString> left = model.snoozeRemainingText(serverId)) {
            QAction* text = menu.addAction(QStringLiteral("Snoozed for ") + *left);
            // Disabled, as it only informs and has no action behind it.
            text->setEnabled(false);
        }
        menu.addSeparator();
        QAction* unsnooze = menu.addAction(QStringLiteral("Unsnooze"));
        unsnooze->setIcon(icons::icon(QStringLiteral("bell"), menu.palette().color(QPalette::Text)));
        QObject::connect(unsnooze, &QAction::triggered, &menu, [vm, serverId] { vm->unsnooze(serverId); });
        menu.addSeparator();
    }
    for (const SnoozeDuration duration : allSnoozeDurations()) {
        QAction* item = menu.addAction(snoozeDurationLabel(duration));
        QObject::connect(item, &QAction::triggered, &menu, [vm, serverId, duration] { vm->snooze(serverId, duration); });
    }
}

// "None" passes an empty optional, which stands for no group; the groups follow in their sort
// order.
void fillMoveToGroupMenu(QMenu& menu, AppViewModel& model, const QUuid& serverId)
{
    AppViewModel* vm = &model;
    QAction* none = menu.addAction(QStringLiteral("None (ungrouped)"));
    QObject::connect(none, &QAction::triggered, &menu, [vm, serverId] { vm->setServerGroup(serverId, std::nullopt); });
    menu.addSeparator();
    for (const ServerGroup& group : sortGroupsBySortOrder(model.serverGroups())) {
        QAction* item = addNamedAction(menu, group.name);
        // The id is copied because the sorted list lasts only as long as the loop, while the
        // action fires later.
        const QUuid groupId = group.id;
        QObject::connect(item, &QAction::triggered, &menu, [vm, serverId, groupId] { vm->setServerGroup(serverId, groupId); });
    }
}

// Snoozing is offered for every server; the other entries appear only when they have something to
// act on.
void fillServerContextMenu(QMenu& menu, AppViewModel& model, const Server& server)
{
    const QColor text = menu.palette().color(QPalette::Text);
    QMenu* snooze = menu.addMenu(snoozeMenuTitle(model, server.id));
    snooze->setIcon(icons::icon(model.isSnoozedNow(server.id) ? QStringLiteral("moon.zzz.fill") : QStringLiteral("moon.zzz"), text));
    fillSnoozeMenu(*snooze, model, server.id);

    // Without groups the submenu would hold nothing but "None", so it is left out.
    if (!model.serverGroups().isEmpty()) {
        QMenu* move = menu.addMenu(QStringLiteral("Move to Group"));
        fillMoveToGroupMenu(*move, model, server.id);
    }

    if (!model.alertStates().serverStates(server.id).isEmpty()) {
        menu.addSeparator();
        QAction* reset = menu.addAction(QStringLiteral("Reset Alert State"));
        reset->setIcon(icons::icon(QStringLiteral("arrow.counterclockwise"), text));
        AppViewModel* vm = &model;
        // The id is copied because the caller's server need not exist any more when the item is
        // clicked.
        const QUuid id = server.id;
        QObject::connect(reset, &QAction::triggered, &menu, [vm, id] { vm->resetAlertState(id); });
    }
}

void fillGroupContextMenu(QMenu& menu, AppViewModel& model, const ServerGroup& group, std::function<void()> rename)
{
    QAction* renameAction = menu.addAction(QStringLiteral("Rename..."));
    // The callback is moved into the connection and lives as long as it does. It must hold a
    // function: calling an empty std::function throws.
    QObject::connect(renameAction, &QAction::triggered, &menu, [rename = std::move(rename)] { rename(); });
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Delete Group"));
    AppViewModel* vm = &model;
    const QUuid id = group.id;
    QObject::connect(remove, &QAction::triggered, &menu, [vm, id] { vm->deleteGroup(id); });
}
