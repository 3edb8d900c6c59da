/*
 * Edits the form's jump host, either by hand or by taking one over from the list of servers. The
 * switch and the login rows change the form, and refresh() makes the visible rows follow it. A
 * copy changes the form behind the fields, so showFields() must load the new values as well. The
 * servers come from a callback that is asked whenever the menu is rebuilt and again when an entry
 * is chosen.
 */
#include "ui/editor/JumpHostTab.h"

#include "ui/editor/EditorRules.h"
#include "ui/editor/KeyPicker.h"
#include "ui/editor/ServerEditForm.h"
#include "ui/shell/PlainText.h"
#include "ui/shell/ServerMenus.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

// The form must outlive the tab, which keeps a reference and hands out pointers into it. The
// servers callback must hold a function, since it is called before the constructor ends.
JumpHostTab::JumpHostTab(ServerEditForm& form, std::function<QList<Server>()> servers, const QString& sshFolder,
    const QString& homeFolder, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
    , m_servers(std::move(servers))
    , m_use(new ToggleSwitch)
    , m_rows(new QWidget)
    , m_copyFrom(new ListingComboBox)
    , m_login(new LoginRows({ &form.jumpHostname, &form.jumpPort, &form.jumpUsername, &form.jumpUsePassword,
                                &form.jumpPassword, &form.jumpKeyPath },
          QStringLiteral("jump"), QStringLiteral("Jump host"), QStringLiteral("bastion.example.com"), sshFolder,
          homeFolder, this))
{
    setObjectName(QStringLiteral("jumpHostTab"));
    using namespace editor_widgets;
    const int labelWidth = editor_rules::advancedLabelWidth;
    m_copyFrom->beforePopup = [this] { refreshCopyMenu(); };
    m_use->setObjectName(QStringLiteral("useJumpHost"));
    m_use->setAccessibleName(QStringLiteral("Connect through a jump host"));
    m_use->setChecked(form.useJumpHost);
    m_copyFrom->setObjectName(QStringLiteral("copyFrom"));
    m_copyFrom->setMinimumWidth(160);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel* intro = text(QStringLiteral("If this server can only be reached through another machine first (a \"jump "
                                        "host\" or bastion), set that up here."),
        TextStyle::callout, true);
    intro->setWordWrap(true);
    intro->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(intro);
    auto* useRow = new QHBoxLayout;
    useRow->setSpacing(12);
    useRow->addWidget(m_use);
    useRow->addWidget(text(QStringLiteral("Connect through a jump host"), TextStyle::body));
    useRow->addStretch(1);
    layout->addLayout(useRow);
    layout->addWidget(m_rows);

    auto* rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    QHBoxLayout* copyRow = row(QStringLiteral("Copy from"), labelWidth, m_copyFrom);
    copyRow->addWidget(m_copyFrom);
    copyRow->addStretch(1);
    rows->addLayout(copyRow);
    m_login->addTo(rows, labelWidth);
    rows->addWidget(captionRow(editor_rules::jumpHostCaption(), labelWidth));

    connect(m_use, &ToggleSwitch::toggled, this, [this](bool on) {
        m_form.useJumpHost = on;
        // The rows are shown or hidden before the signals go out, so listeners find the tab in its
        // new state.
        refresh();
        Q_EMIT connectionEdited();
        Q_EMIT edited();
    });
    // activated fires only for a user's choice, and also when the current item is chosen again, so
    // rebuilding the menu never starts a copy.
    connect(m_copyFrom, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_copyFrom->itemData(index);
        {
            const QSignalBlocker blocker(m_copyFrom);
            m_copyFrom->setCurrentIndex(0); // always "Manual entry"
        }
        // The id is looked up in a freshly fetched list, not the one the menu was built from. If
        // there is no id or the copy returns false, nothing is reloaded or announced.
        if (id.isValid() && m_form.copyJumpHost(m_servers(), id.toUuid())) {
            showFields();
            refresh();
            Q_EMIT connectionEdited();
            Q_EMIT edited();
        }
    });
    connect(m_login, &LoginRows::authenticationChosen, this, &JumpHostTab::refresh);
    connect(m_login, &LoginRows::edited, this, &JumpHostTab::connectionEdited);
    connect(m_login, &LoginRows::edited, this, &JumpHostTab::edited);
    connect(m_login, &LoginRows::askAgainRequested, this, &JumpHostTab::askAgainRequested);
    refreshCopyMenu();
    showFields();
    refresh();
}

void JumpHostTab::refreshCopyMenu()
{
    // clear() and the first addItem() change the current index; blocking keeps the rebuild from
    // being reported as a change.
    const QSignalBlocker blocker(m_copyFrom);
    m_copyFrom->clear();
    // A long name elides, so the list opens no wider than the editor.
    for (const CopyFromItem& item : copyFromItems(m_servers(), m_form.server.id)) {
        // An item without an id stores an invalid QVariant, which the activated handler takes as
        // nothing to copy.
        m_copyFrom->addItem(elidedItemName(item.text, m_copyFrom->font()), item.id ? QVariant(*item.id) : QVariant());
        // Eliding can cut the name, so the tooltip carries the full text. count() - 1 is the item
        // just added.
        m_copyFrom->setItemData(m_copyFrom->count() - 1, plain_text::toolTip(item.text), Qt::ToolTipRole);
    }
    m_copyFrom->setCurrentIndex(0);
}

void JumpHostTab::showFields()
{
    m_login->showValues();
    // Loads the password from the form too, so that after a copy the field agrees with
    // jumpPassword.
    passwordField()->setText(m_form.jumpPassword);
}

void JumpHostTab::refresh()
{
    // Switching off only hides the rows and leaves the form's jump values in place, so they are
    // there again when it is switched on.
    m_rows->setVisible(m_form.useJumpHost);
    m_login->showSavedPassword(m_form.jumpSavedPassword());
}
