#pragma once

// The dialog that asks for a server's sudo password when a daemon action
// needs root. It tries the password on the server (through the injected
// check, which runs "true" under sudo) before it answers, so a mistyped
// password is caught here: a wrong one shows "Invalid password. Please try
// again.", empties the field and keeps the focus in it; the right one is
// handed to `onAnswer` once and the field is emptied. Cancel answers nothing.
// Closing the dialog while a check runs drops the check's outcome.
//
// The password leaves the dialog only through `onAnswer`: it is never logged,
// never part of an error text and never stored in the model.

#include "daemon/DalvernTypes.h"

#include <QCoroTask>
#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// What trying a password on the server gave.
struct SudoCheckResult {
    enum class Outcome { accepted, rejected, failed };
    Outcome outcome = Outcome::accepted;
    QString description; // the error's text when failed

    static SudoCheckResult accepted() { return { Outcome::accepted, {} }; }
    static SudoCheckResult rejected() { return { Outcome::rejected, {} }; }
    static SudoCheckResult failed(const QString& description) { return { Outcome::failed, description }; }
};

// Runs "true" with sudo on the server with the password; never throws.
using SudoPasswordCheck = std::function<QCoro::Task<SudoCheckResult>(Server server, QString password)>;
using SudoAnswer = std::function<void(std::optional<QString> password)>;

class SudoPasswordSheet : public QDialog {
    Q_OBJECT

public:
    SudoPasswordSheet(const SudoPasswordRequest& request, SudoPasswordCheck check, SudoAnswer onAnswer,
        QWidget* parent = nullptr);
    ~SudoPasswordSheet() override;

    const SudoPasswordRequest& request() const { return m_request; }
    bool isChecking() const { return m_checking; }
    QLineEdit* passwordField() const { return m_password; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* errorLabel() const { return m_error; }

    // Starts a check of the typed password, unless the field is empty or a
    // check runs already. Return in the field and the action button call it.
    void submit();

    static QString actionPhrase(DaemonAction action); // "Installing the daemon", ...
    static QString actionTitle(DaemonAction action);  // "Install", "Update", "Remove"
    static QString explanation(const SudoPasswordRequest& request);
    static QString placeholder(const Server& server); // "sudo password for <user>"
    static QString loginLine(const Server& server);   // "user@host:port"
    static QString rejectedText();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    QCoro::Task<> check(quint64 generation, QString password);
    void updateState();
    void fitHeight();
    // The symbol and the error in the look's colours.
    void applyTheme();

    SudoPasswordRequest m_request;
    SudoPasswordCheck m_check;
    SudoAnswer m_onAnswer;
    QLineEdit* m_password;
    QLabel* m_explanation = nullptr;
    QLabel* m_symbol = nullptr;
    QLabel* m_error;
    QWidget* m_spinner;
    QPushButton* m_cancel;
    QPushButton* m_action;
    bool m_checking = false;
    quint64 m_generation = 0; // a new one for every check; closing invalidates the running one
};
