#pragma once

// The Jump Host tab of the editor's advanced card: a switch for connecting
// through another machine and, while it is on, that machine's host, port,
// user and authentication, which can also be copied from another registered
// server ("Copy from", which always shows "Manual entry"). Switching off
// hides the rows and keeps their values.

#include "ui/editor/EditorWidgets.h"
#include "ui/editor/LoginRows.h"

#include <functional>

class KeyPicker;
class QComboBox;
class QLineEdit;
struct Server;
struct ServerEditForm;

class JumpHostTab : public QWidget {
    Q_OBJECT

public:
    // `servers` gives the registered servers when the copy menu opens.
    JumpHostTab(ServerEditForm& form, std::function<QList<Server>()> servers, const QString& sshFolder,
        const QString& homeFolder, QWidget* parent = nullptr);

    // Follows the form: rows, mode, placeholder, and the fields after a copy.
    void refresh();
    // Lists the other servers in the copy menu again.
    void refreshCopyMenu();

    ToggleSwitch* useJumpHostSwitch() const { return m_use; }
    QComboBox* copyFromMenu() const { return m_copyFrom; }
    QLineEdit* hostField() const { return m_login->hostField(); }
    QLineEdit* portField() const { return m_login->portField(); }
    QLineEdit* userField() const { return m_login->userField(); }
    SegmentedControl* authButtons() const { return m_login->authButtons(); }
    QLineEdit* passwordField() const { return m_login->passwordField(); }
    KeyPicker* keyPicker() const { return m_login->keyPicker(); }
    LoginRows* loginRows() const { return m_login; }

Q_SIGNALS:
    void edited();
    // An edit of the switch or of the jump host's fields (it comes with edited()).
    void connectionEdited();
    void askAgainRequested();

private:
    void showFields();

    ServerEditForm& m_form;
    std::function<QList<Server>()> m_servers;
    ToggleSwitch* m_use;
    QWidget* m_rows;
    ListingComboBox* m_copyFrom;
    LoginRows* m_login;
};
