#pragma once

// The rows of one SSH login in the server editor, for the server itself (the
// connection card) and for its jump host (the advanced card's tab): host with
// port, user, the "SSH Key" / "Password" buttons, then the password row
// (with a note and "Ask Again" while the keyring stays locked) or the key
// row. The rows go into the owner's layout among its own rows; edits
// go straight into the form fields the owner names. The owner shows the
// form's values, words the password placeholder and decides when to follow a
// change of authentication.
//
//   m_login = new LoginRows(fields, QStringLiteral("jump"), placeholder, sshFolder, homeFolder, this);
//   m_login->addTo(layout, labelWidth);
//   connect(m_login, &LoginRows::edited, this, &JumpHostTab::edited);

#include "ui/editor/ServerEditForm.h"

#include <QObject>

class KeyPicker;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;
class SegmentedControl;

// Where the rows write; each points into a form that outlives them.
struct LoginFormFields {
    QString* hostname;
    qint64* port;
    QString* username;
    bool* usePassword;
    QString* password;
    QString* keyPath;
};

class LoginRows : public QObject {
    Q_OBJECT

public:
    // The widgets are named "host", "port", "user", "authButtons",
    // "password", "keyringLocked", "askAgain" and "keyPicker", after
    // `namePrefix` when there is one ("jump" gives "jumpHost" … "jumpKeyPicker").
    // A screen reader hears them by their labels, after `owner` when there is
    // one ("Jump host" gives "Jump host", "Jump host port" … "Jump host key"),
    // so that they stand apart from the server's own.
    LoginRows(LoginFormFields fields, const QString& namePrefix, const QString& owner, const QString& hostPlaceholder,
        const QString& sshFolder, const QString& homeFolder, QObject* parent);

    // Adds the rows, labels in a column of `labelWidth`.
    void addTo(QVBoxLayout* layout, int labelWidth);
    // Shows the form's host, port, user and key (not the password).
    void showValues();
    // Shows the form's authentication: the chosen button, and the password
    // row or the key row.
    void showAuthentication();
    // Shows what is behind the password field: its placeholder, and in
    // password mode the note that the keyring stays locked.
    void showSavedPassword(SavedPassword saved);

    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* userField() const { return m_user; }
    SegmentedControl* authButtons() const { return m_auth; }
    QLineEdit* passwordField() const { return m_password; }
    KeyPicker* keyPicker() const { return m_keyPicker; }
    QWidget* keyringLockedRow() const { return m_lockedRow; }
    QPushButton* askAgainButton() const { return m_askAgain; }

Q_SIGNALS:
    // "Ask Again": the user wants the keyring's unlock prompt once more.
    void askAgainRequested();
    // The user chose the other authentication; the form holds it already.
    void authenticationChosen();
    // Any edit, once the form holds it.
    void edited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void balanceLockedNote();
    // The name a screen reader hears for the row labelled `label`: the label,
    // or the owner followed by `ofOwner`.
    QString spokenName(const QString& label, const QString& ofOwner) const;

    LoginFormFields m_fields;
    QString m_owner;
    QLineEdit* m_host;
    QLineEdit* m_port;
    QLineEdit* m_user;
    SegmentedControl* m_auth;
    QLineEdit* m_password;
    KeyPicker* m_keyPicker;
    QLabel* m_lockedNote;
    QPushButton* m_askAgain;
    SavedPassword m_saved = SavedPassword::none;
    QWidget* m_passwordRow = nullptr;
    QWidget* m_lockedRow = nullptr;
    QWidget* m_keyRow = nullptr;
};
