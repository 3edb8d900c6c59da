#pragma once

// The Jump Host tab of the editor's advanced card: a switch for connecting
// through another machine and, while it is on, that machine's host, port,
// user and authentication, which can also be copied from another registered
// server ("Copy from", which always shows "Manual entry"). Switching off
// hides the rows and keeps their values.

#include "ui/editor/EditorWidgets.h"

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
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* userField() const { return m_user; }
    SegmentedButtons* authButtons() const { return m_auth; }
    QLineEdit* passwordField() const { return m_password; }
    KeyPicker* keyPicker() const { return m_keyPicker; }

Q_SIGNALS:
    void edited();

private:
    void showFields();

    ServerEditForm& m_form;
    std::function<QList<Server>()> m_servers;
    ToggleSwitch* m_use;
    QWidget* m_rows;
    QComboBox* m_copyFrom;
    QLineEdit* m_host;
    QLineEdit* m_port;
    QLineEdit* m_user;
    SegmentedButtons* m_auth;
    QLineEdit* m_password;
    KeyPicker* m_keyPicker;
    QWidget* m_passwordRow;
    QWidget* m_keyRow;
};
