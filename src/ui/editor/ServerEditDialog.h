#pragma once

// The add and edit dialog of one server, window-modal over its opener. It
// edits a copy (ServerEditForm); nothing reaches the model until the same SSH
// test has passed with exactly the settings being saved, or the server is
// removed.
//
// Layout: a header with the title and "Cancel"; a scrolling column of cards
// (connection, the daemon install of a new server, the advanced card, the
// removal card of an existing one); the last test's outcome; a footer with
// "Test Connection", a spinner while testing, and "Save" (Return). Its height
// follows what it shows (an outcome row, the jump host's rows), so that the
// "Advanced" card shows whole, within the screen; beyond that the cards scroll.
//
// An outcome stays while the connection it was found for does: any edit of
// host, port, user, authentication, key, password, the jump host's switch or
// its fields clears it.
//
// The stored passwords are read when the dialog opens. When the keyring holds
// the server's item but stays locked, the password fields say so and offer
// "Ask Again"; a test that needs the stored password reports the lock, so a
// save never goes ahead without it and the stored item stays as it is.
//
// Busy states: testing (a test, a save or a host-key repair) disables the
// whole form and refuses every way of closing; removing disables "Cancel",
// "Test Connection", "Save" and the removal controls, refuses closing and
// shows the sudo password sheet over the dialog while the model waits for
// one. Either way the dialog keeps the focus meanwhile and gives it back to
// the control that had it, so a sheet that closes or a form that comes back
// leaves the user where they were. Tasks are not cancelled when the dialog
// closes; each guards itself after every suspension.

#include "ui/editor/EditorRules.h"
#include "ui/editor/ServerEditForm.h"
#include "ui/editor/ServerEditorServices.h"
#include "ui/editor/TestOutcome.h"
#include "ui/shell/BusyFocus.h"
#include "ui/shell/SudoPresenter.h"

#include <QCoroTask>
#include <QDialog>
#include <QFuture>
#include <QPointer>

#include <memory>
#include <optional>

class AdvancedCard;
class AppViewModel;
class ConnectionCard;
class DaemonInstallCard;
class LoginRows;
class OutcomeArea;
class QLabel;
class QPushButton;
class QScrollArea;
class RemovalCard;

class ServerEditDialog : public QDialog {
    Q_OBJECT

public:
    ServerEditDialog(AppViewModel& model, const Server& server, bool isNew, ServerEditorServices services,
        QWidget* parent = nullptr);
    ~ServerEditDialog() override;

    const ServerEditForm& form() const { return m_form; }
    bool isNew() const { return m_form.isNew; }
    bool isTesting() const { return m_isTesting; }
    bool isRemoving() const { return m_isRemoving; }
    const TestOutcome& testOutcome() const { return m_outcome; }
    std::optional<QString> removalError() const { return m_removalError; }
    EditorControls controls() const;
    // Whether the stored passwords have been read (tests and saves wait for them).
    bool hasLoadedPasswords() const;

    // "Test Connection" (save off) and "Save" (save on); nothing while a test runs.
    void startConnectionTest(bool save);
    // "Trust new key": removes the changed endpoint's known_hosts entries and tests again.
    void trustNewHostKey();
    // "Ask Again": the keyring's unlock prompt once more, while it stays
    // locked; the form follows its answer.
    void askKeychainAgain();
    bool isAskingKeychain() const { return m_askingKeychain; }
    // "Remove Server…": the confirmation; its "Remove Server" runs performRemoval.
    void confirmRemoval();
    // Removes the stored server with this id; nothing when there is none.
    void performRemoval();

    ConnectionCard* connectionCard() const { return m_connection; }
    DaemonInstallCard* daemonInstallCard() const { return m_daemonInstall; }
    AdvancedCard* advancedCard() const { return m_advanced; }
    RemovalCard* removalCard() const { return m_removal; }
    OutcomeArea* outcomeArea() const { return m_outcomeArea; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* testButton() const { return m_test; }
    QPushButton* saveButton() const { return m_save; }
    QWidget* spinner() const { return m_spinner; }
    SudoPresenter* sudoPresenter() const { return m_sudo; }

    // Every dialog task still running; they outlive the dialog.
    static int runningTaskCount();

Q_SIGNALS:
    void busyChanged();
    void outcomeChanged();
    // A test, save, repair or removal ended (also one whose dialog is gone).
    void taskFinished();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void refresh();
    // `startedBy` takes the focus back when nothing else in the form had it.
    void setTesting(bool testing, QWidget* startedBy = nullptr);
    void setRemoving(bool removing);
    void setOutcome(const TestOutcome& outcome);
    // The shown outcome goes: the user edited the connection it spoke of.
    void forgetOutcome();
    // Takes the height of what the dialog shows, within the screen (moved
    // onto it when it grew past the screen's bottom); queued, once per turn of
    // the event loop, whenever the cards or the outcome row change.
    void fitToContent();
    void queueFit();
    int advancedShownHeight() const;
    void scrollToCategories(bool animated);

    QCoro::Task<> loadFormState();
    QCoro::Task<> readSavedLogins();
    void askKeychain();
    QCoro::Task<> loadKnownRepositories();
    QCoro::Task<> runConnectionTest(bool save);
    QCoro::Task<TestOutcome> testConnectionAndSave(bool save);
    QCoro::Task<> pinOfferedHostKey();
    QCoro::Task<> runRemoval(Server stored, bool uninstallDaemon);

    AppViewModel& m_model;
    ServerEditorServices m_services;
    const Server m_openedServer;
    ServerEditForm m_form;
    QFuture<SavedLogins> m_savedPasswords;
    bool m_formHasPasswords = false; // the keychain's answer is in the form
    bool m_askingKeychain = false;
    // The login whose "Ask Again" is waiting for the keyring's answer.
    QPointer<LoginRows> m_askedRows;
    BusyFocus m_busyFocus { this };
    bool m_isTesting = false;
    bool m_isRemoving = false;
    bool m_fitQueued = false;
    TestOutcome m_outcome;
    TestedConnection m_outcomeConnection; // what the shown outcome was found for
    std::optional<QString> m_removalError;

    QLabel* m_title = nullptr;
    QPushButton* m_cancel = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    ConnectionCard* m_connection = nullptr;
    DaemonInstallCard* m_daemonInstall = nullptr;
    AdvancedCard* m_advanced = nullptr;
    RemovalCard* m_removal = nullptr;
    OutcomeArea* m_outcomeArea = nullptr;
    QPushButton* m_test = nullptr;
    QWidget* m_spinner = nullptr;
    QPushButton* m_save = nullptr;
    QPointer<SudoPresenter> m_sudo;
};
