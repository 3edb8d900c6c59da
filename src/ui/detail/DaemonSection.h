#pragma once

// The collector daemon panel at the foot of a server's detail view. It
// follows the server's daemon status (DaemonTexts' panel choice): a checking
// row while a detection runs, "Couldn't check for the Tarnel daemon" with
// "Check Again" after a failed one, the set-up panel, or the active panel
// with version, last collection and "Sync History", "Reinstall", "Remove".
// Under the set-up and active panels: the activity log of the server's
// latest daemon action, collapsed at first, read-only.
//
// The actions run in the server's DaemonActionSession, so they go on when
// the view closes; while one runs every control is disabled, and the section
// keeps the keyboard focus of the button that started it until it ends (also
// across the sudo password sheet). Reinstall and Remove ask first, in
// window-modal message boxes.

#include "model/Server.h"
#include "ui/shell/BusyFocus.h"
#include "ui/shell/DisclosureButton.h"
#include "ui/shell/Panels.h"

#include <QMessageBox>
#include <QPointer>

class AppViewModel;
class BusyIndicator;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class SymbolText;
class DetailLabel;
class SymbolView;
class CapsuleBanner;
enum class DaemonPanel;

class DaemonSection : public PanelWidget {
    Q_OBJECT

public:
    DaemonSection(AppViewModel& model, const Server& server, QWidget* parent = nullptr);

    void setServer(const Server& server);
    void refresh();

    DaemonPanel panel() const;
    QWidget* checkingRow() const { return m_checking; }
    QWidget* checkFailedRow() const { return m_checkFailed; }
    QWidget* setUpPanel() const { return m_setUp; }
    QWidget* activePanel() const { return m_active; }
    QPushButton* checkAgainButton() const { return m_checkAgain; }
    QPushButton* setUpButton() const { return m_setUpButton; }
    QPushButton* syncButton() const { return m_sync; }
    QPushButton* reinstallButton() const { return m_reinstall; }
    QPushButton* removeButton() const { return m_remove; }
    DetailLabel* versionBadge() const { return m_version; }
    DetailLabel* lastCollected() const { return m_lastCollected; }
    DetailLabel* newerNote() const { return m_newerNote; }
    SymbolText* setUpError() const { return m_setUpError; }
    SymbolText* activeError() const { return m_activeError; }
    DetailLabel* actionWarning() const { return m_actionWarning; }
    QWidget* busyRow() const { return m_busyRow; }
    // What the last "Sync History" brought in, under the actions.
    SymbolText* syncResult() const { return m_syncResult; }
    QWidget* activityLog() const { return m_log; }
    DisclosureButton* logToggle() const { return m_logToggle; }
    QPlainTextEdit* logText() const { return m_logText; }
    // The open confirmation, if any.
    QMessageBox* confirmation() const { return m_confirmation; }

    void confirmUpgrade();
    void confirmRemoval();

private:
    QWidget* buildSetUp();
    QWidget* buildActive();
    QWidget* buildLog();
    AppViewModel& m_model;
    Server m_server;
    QWidget* m_checking;
    QWidget* m_checkFailed;
    QPushButton* m_checkAgain;
    QWidget* m_setUp;
    QPushButton* m_setUpButton;
    SymbolText* m_setUpError;
    QWidget* m_active;
    DetailLabel* m_lastCollected;
    DetailLabel* m_newerNote;
    CapsuleBanner* m_versionCapsule;
    DetailLabel* m_version;
    SymbolView* m_versionArrow;
    QPushButton* m_sync;
    QPushButton* m_reinstall;
    QPushButton* m_remove;
    QWidget* m_errorRow;
    SymbolText* m_activeError;
    QWidget* m_warningRow;
    DetailLabel* m_actionWarning;
    QWidget* m_busyRow;
    QWidget* m_busyIndicator;
    SymbolText* m_syncResult;
    bool m_syncRequested = false;
    QWidget* m_log;
    DetailLabel* m_note;
    DisclosureButton* m_logToggle;
    bool m_resultsSaid = false; // the results shown at the first refresh were not said
    QPlainTextEdit* m_logText;
    QPointer<QMessageBox> m_confirmation;
    BusyFocus m_busyFocus { this };
};
