#pragma once

// The editor's first card: name, host and port, user, and the
// authentication: two exclusive buttons ("SSH Key", "Password"), then the
// password field (its placeholder says when a stored password still fits,
// and a note with "Ask Again" when the keyring stays locked) or the key
// picker with its ssh-agent caption. Edits go into the form at
// once; the card announces each one so the dialog can follow.

#include "ui/editor/EditorWidgets.h"
#include "ui/editor/LoginRows.h"

class KeyPicker;
class QLineEdit;
struct ServerEditForm;

class ConnectionCard : public SectionCard {
    Q_OBJECT

public:
    ConnectionCard(ServerEditForm& form, const QString& sshFolder, const QString& homeFolder, QWidget* parent = nullptr);

    // Follows the form: the mode's rows, the placeholder, the key list.
    void refresh();

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* hostField() const { return m_login->hostField(); }
    QLineEdit* portField() const { return m_login->portField(); }
    QLineEdit* userField() const { return m_login->userField(); }
    QLineEdit* passwordField() const { return m_login->passwordField(); }
    SegmentedControl* authButtons() const { return m_login->authButtons(); }
    KeyPicker* keyPicker() const { return m_login->keyPicker(); }
    LoginRows* loginRows() const { return m_login; }

Q_SIGNALS:
    void edited();
    // An edit of host, port, user, authentication, key or password (it comes
    // with edited()); the name is no part of the connection.
    void connectionEdited();
    void askAgainRequested();

private:
    ServerEditForm& m_form;
    QLineEdit* m_name;
    LoginRows* m_login;
    QWidget* m_keyCaption;
};
