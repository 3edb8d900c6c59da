/*
 * Builds the sidebar column and turns its menu choices into signals, dialogs and model calls. "New
 * Server" only passes on as a signal, while group naming is handled here: a dialog opens without
 * blocking, and its accepted signal later brings the typed name to the model. Both dialog methods
 * share m_dialog, so opening one dialog closes the one before it.
 */
#include "ui/shell/SidebarColumn.h"

#include "app/AppViewModel.h"
#include "ui/shell/GroupNameDialog.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The sidebar and the button start without a parent. Adding them to the layouts at the end makes
// them children of the column, which then deletes them.
SidebarColumn::SidebarColumn(AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_sidebar(new SidebarView(model))
    , m_newButton(new QToolButton)
{
    setObjectName(QStringLiteral("sidebarColumn"));
    setMinimumWidth(200);

    auto* divider = new Divider;
    divider->setObjectName(QStringLiteral("sidebarDivider"));

    m_newButton->setObjectName(QStringLiteral("newMenu"));
    m_newButton->setText(QStringLiteral("New"));
    m_newButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A press opens the menu at once; with Qt's default mode the button would have to be held
    // down.
    m_newButton->setPopupMode(QToolButton::InstantPopup);
    QFont font = textFont(TextStyle::body, QFont::Medium);
    font.setPixelSize(12);
    m_newButton->setFont(font);
    m_newButton->setIconSize(QSize(11, 11));
    setToolButtonBordered(m_newButton);
    hideMenuIndicator(m_newButton);
    auto* menu = new QMenu(m_newButton);
    QAction* newServer = menu->addAction(QStringLiteral("New Server"));
    newServer->setObjectName(QStringLiteral("newServer"));
    QAction* newGroup = menu->addAction(QStringLiteral("New Group"));
    newGroup->setObjectName(QStringLiteral("newGroup"));
    m_newButton->setMenu(menu);
    // Each icon is made in a fixed colour, so a theme change has to make them anew. The direct
    // call below gives the first set, and without a theme root that set stays.
    const auto tintIcons = [this, menu, newServer, newGroup] {
        m_newButton->setIcon(icons::icon(QStringLiteral("plus"), TarnelThemeRoot::current().color(ThemeColor::label)));
        newServer->setIcon(icons::icon(QStringLiteral("server.rack"), menu->palette().color(QPalette::Text)));
        newGroup->setIcon(icons::icon(QStringLiteral("folder"), menu->palette().color(QPalette::Text)));
    };
    tintIcons();
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, tintIcons);
    connect(newServer, &QAction::triggered, this, &SidebarColumn::newServerRequested);
    connect(newGroup, &QAction::triggered, this, &SidebarColumn::openNewGroupDialog);
    connect(m_sidebar, &SidebarView::renameGroupRequested, this, &SidebarColumn::openRenameGroupDialog);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 10, 12, 10);
    footer->addWidget(m_newButton);
    footer->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_sidebar, 1);
    layout->addWidget(divider);
    layout->addLayout(footer);
}

void SidebarColumn::openNewGroupDialog()
{
    // Closing rejects the old dialog, so its accepted handler does not run, and WA_DeleteOnClose
    // then deletes it. The QPointer becomes null when a dialog is deleted, so this test never
    // meets a dangling pointer.
    if (m_dialog)
        m_dialog->close();
    m_dialog = new GroupNameDialog(QStringLiteral("New Group"), QStringLiteral("Add"), QString(), window());
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setWindowModality(Qt::WindowModal);
    // The handler keeps its own pointer, because m_dialog may point to a later dialog by the time
    // it runs.
    GroupNameDialog* dialog = m_dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // The groups are read on acceptance, not on opening, so the new sortOrder takes in groups
        // added in the meantime.
        if (const std::optional<ServerGroup> group = newGroupNamed(dialog->name(), m_model.serverGroups()))
            m_model.addGroup(*group);
    });
    dialog->open();
}

void SidebarColumn::openRenameGroupDialog(const QUuid& groupId)
{
    // An unknown id leaves the name empty and the dialog still opens; the handler below checks the
    // group again.
    QString current;
    for (const ServerGroup& group : m_model.serverGroups())
        if (group.id == groupId)
            current = group.name;
    if (m_dialog)
        m_dialog->close();
    m_dialog = new GroupNameDialog(QStringLiteral("Rename Group"), QStringLiteral("Rename"), current, window());
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setWindowModality(Qt::WindowModal);
    GroupNameDialog* dialog = m_dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog, groupId] {
        const QString name = trimSpacesAndTabs(dialog->name());
        // The dialog does not block the program, so the group may have been deleted while it was
        // open.
        const bool exists = std::any_of(m_model.serverGroups().begin(), m_model.serverGroups().end(),
            [&](const ServerGroup& group) { return group.id == groupId; });
        if (exists && !name.isEmpty())
            m_model.renameGroup(groupId, name);
    });
    dialog->open();
}
