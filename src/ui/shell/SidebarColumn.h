#pragma once

// The left column of the main window: the sidebar list, a divider and the
// footer's "New" pull-down ("New Server", "New Group"). It owns the group
// dialogs: "New Group" adds a group named as typed (trimmed of spaces and
// tabs; nothing for a blank name) one sortOrder above the others; "Rename
// Group" renames unless the name is blank or the group is gone.

#include "ui/shell/GroupNameDialog.h"

#include <QPointer>
#include <QWidget>

class AppViewModel;
class QToolButton;
class SidebarView;

class SidebarColumn : public QWidget {
    Q_OBJECT

public:
    explicit SidebarColumn(AppViewModel& model, QWidget* parent = nullptr);

    SidebarView* sidebar() const { return m_sidebar; }
    QToolButton* newMenuButton() const { return m_newButton; }
    // The open group dialog, if any.
    GroupNameDialog* groupDialog() const { return m_dialog; }

    void openNewGroupDialog();
    void openRenameGroupDialog(const QUuid& groupId);

Q_SIGNALS:
    void newServerRequested();

private:
    AppViewModel& m_model;
    SidebarView* m_sidebar;
    QToolButton* m_newButton;
    QPointer<GroupNameDialog> m_dialog;
};
