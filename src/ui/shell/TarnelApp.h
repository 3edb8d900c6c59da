#pragma once

// The application: the theme, the main window, the tray icon and panel, the
// settings window and the About box, around the one application model.
//
// Start-up steps run once per process, the first time the main window shows
// (not in test mode): the install-location check (the offer to move an
// AppImage from the download folder into ~/Applications), then, unless that
// check relaunched the moved copy or the program is quitting, the
// notification capabilities query (not awaited), the start of monitoring and
// of the updater's automatic checks. Showing the window again never repeats
// them, so a Pause stays a pause.
//
// The main and settings windows open with the size and place they had when
// they last hid (RememberedGeometry); the first time the main window opens
// at its default size centred on the screen, the settings window centred
// over the main window; always whole on a screen, made smaller where the
// screen is.
//
// "--uitesting" among the arguments is test mode: the model does not persist
// (the entry builds it so), window places are not remembered, nothing starts
// by itself, and there is no updater. Without an updater there is no "Check for Updates…" and the
// Updates pane says so.
//
// The launch settings are honoured here: the tray icon shows while "Show menu
// bar icon" is on, whenever a tray comes up; with "Run in background" on and
// the icon shown in a tray that is there when the window closes, closing the
// main window hides it and monitoring goes on; otherwise closing the last
// window quits. At each start the autostart entry is written while
// "Launch at login" is on and removed while it is off; when it cannot be
// written the reason is printed and the setting turns off.

#include "update/MoveToApplications.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class AppViewModel;
class CheckForUpdatesView;
class MainWindow;
class MoveToApplicationsPrompt;
class QSettings;
class TarnelThemeRoot;
class TrayController;
class UpdateDialogs;
class Updater;
class ViewFactory;
class QWidget;

class TarnelApp : public QObject {
    Q_OBJECT

public:
    // True when an argument (the program's path included) is "--uitesting".
    static bool isTestingArguments(const QStringList& arguments);

    TarnelApp(AppViewModel& model, ViewFactory& factory, bool isTesting, QObject* parent = nullptr);
    ~TarnelApp() override;

    // The software updater (owned by the caller, outliving this object), or
    // none. Set before start().
    void setUpdater(Updater* updater);
    Updater* updater() const { return m_updater; }
    UpdateDialogs* updateDialogs() const { return m_updateDialogs; }

    // Shows the main window and the tray icon.
    void start();

    bool isTesting() const { return m_isTesting; }
    MainWindow* mainWindow() const { return m_window; }
    TrayController* tray() const { return m_tray; }
    TarnelThemeRoot* themeRoot() const { return m_theme; }
    QWidget* settingsWindow() const { return m_settings; }
    // How many times the start-up steps ran (at most once).
    int startUpRuns() const { return m_startUpRuns; }
    // The install-location check of the start-up steps, instead of the
    // offer to move into ~/Applications (tests).
    using InstallLocationCheck = std::function<QCoro::Task<MoveToApplications::Outcome>()>;
    void setInstallLocationCheck(InstallLocationCheck check) { m_installLocationCheck = std::move(check); }
    // Whether closing the main window hides it instead of quitting.
    bool closingHidesWindow() const;
    // Whether the program goes on when a window closes and `otherWindows`
    // others stay open.
    static bool keepsRunningAfterClose(bool runInBackground, bool trayVisible, int otherWindows);
    // Ends the program (the answer to quitRequested and to SIGTERM): monitoring
    // stops first, so the runs that the quit ends (see SSHService) record no
    // failure or alert on the way out; then every window closes, a main window
    // that would hide into the tray included, and the event loop ends.
    static void quitProgram(AppViewModel& model);

public Q_SLOTS:
    void showMainWindow();
    void showSettings();
    void showAbout();
    // A user-initiated check of the updater, if there is one.
    void checkForUpdates();
    // The offer to move an AppImage into ~/Applications (once per process).
    void checkInstallLocation();
    void quit();

Q_SIGNALS:
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onMainWindowAppear();
    QCoro::Task<> runStartUpSteps();
    QCoro::Task<MoveToApplications::Outcome> installLocationOutcome();
    void followTraySetting();
    void syncLaunchAtLogin();

    AppViewModel& m_model;
    ViewFactory& m_factory;
    bool m_isTesting;
    TarnelThemeRoot* m_theme;
    MainWindow* m_window;
    TrayController* m_tray;
    QPointer<QWidget> m_settings;
    Updater* m_updater = nullptr;
    UpdateDialogs* m_updateDialogs = nullptr;
    CheckForUpdatesView* m_checkForUpdatesView = nullptr;
    std::unique_ptr<QSettings> m_moveSettings;
    std::unique_ptr<MoveToApplicationsPrompt> m_movePrompt;
    MoveToApplications* m_moveCheck = nullptr;
    InstallLocationCheck m_installLocationCheck;
    int m_startUpRuns = 0;
    bool m_started = false;
};
