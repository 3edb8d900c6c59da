#include "ui/shell/TarnelApp.h"

#include "alerts/AlertService.h"
#include "app/AppViewModel.h"
#include "model/TerminalText.h"
#include "ui/shell/AutostartEntry.h"
#include "ui/shell/CheckForUpdatesView.h"
#include "ui/shell/AccessibleElement.h"
#include "ui/shell/ChoiceRowAccessible.h"
#include "ui/shell/ComboBoxAccessible.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/MoveToApplicationsPrompt.h"
#include "ui/shell/Panels.h"
#include "ui/shell/RememberedGeometry.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/TrayController.h"
#include "ui/shell/UpdateDialogs.h"
#include "ui/shell/ViewFactory.h"
#include "update/Updater.h"

#include <QAction>
#include <QCloseEvent>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// The answer does not matter: nothing is shown, stored or retried.
QCoro::Task<> queryNotificationCapabilities(AlertService* service)
{
    try {
        co_await service->requestAuthorization();
    } catch (...) {
    }
}

// The process's first widgets. A widget's accessible interface is made the
// first time anything asks (giving it a name does, while a screen reader
// listens) and kept: our own interfaces must be installed before then.
MainWindow* firstWindow(AppViewModel& model, ViewFactory& factory)
{
    ChoiceRowAccessible::install();
    AccessibleElement::install();
    ComboBoxAccessible::install();
    return new MainWindow(model, factory);
}

// The settings window reads as a window, as the main window does; a bare
// widget would read as a filler.
class SettingsWindow : public QWidget, public AccessibleElement {
public:
    SettingsWindow() { AccessibleElement::install(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::Window; }
};

} // namespace

bool TarnelApp::isTestingArguments(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--uitesting"));
}

TarnelApp::TarnelApp(AppViewModel& model, ViewFactory& factory, bool isTesting, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_factory(factory)
    , m_isTesting(isTesting)
    , m_theme(new TarnelThemeRoot(model, nullptr, this))
    , m_window(firstWindow(model, factory))
    , m_tray(new TrayController(model, this))
{
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setUpdatesAvailable(false);
    m_window->setHidesOnClose([this] { return closingHidesWindow(); });
    connect(m_window, &MainWindow::firstShown, this, &TarnelApp::onMainWindowAppear);
    connect(m_window, &MainWindow::settingsRequested, this, &TarnelApp::showSettings);
    connect(m_window, &MainWindow::aboutRequested, this, &TarnelApp::showAbout);
    connect(m_window, &MainWindow::checkForUpdatesRequested, this, &TarnelApp::checkForUpdates);
    connect(m_window, &MainWindow::quitRequested, this, &TarnelApp::quit);
    connect(m_tray, &TrayController::openRequested, this, &TarnelApp::showMainWindow);
    connect(m_tray, &TrayController::settingsRequested, this, &TarnelApp::showSettings);
    connect(m_tray, &TrayController::quitRequested, this, &TarnelApp::quit);
    connect(&m_model, &AppViewModel::settingsChanged, this, &TarnelApp::followTraySetting);
}

TarnelApp::~TarnelApp()
{
    delete m_settings.data();
    delete m_window;
}

void TarnelApp::setUpdater(Updater* updater)
{
    m_updater = updater;
    m_window->setUpdatesAvailable(updater != nullptr);
    if (!updater)
        return;
    m_checkForUpdatesView = new CheckForUpdatesView(*updater,
        m_window->findChild<QAction*>(QStringLiteral("checkForUpdatesAction")), this);
    AppViewModel* model = &m_model;
    m_updateDialogs = new UpdateDialogs(*updater, m_window,
        [model](NotificationRequest request) { model->alertService().postNotification(std::move(request)); }, this);
    // The new version runs: give it the data folder.
    connect(updater, &Updater::relaunched, this, &TarnelApp::quit);
}

void TarnelApp::start()
{
    m_started = true;
    followTraySetting();
    // As it was left at the last quit; the first time (and in test mode,
    // which remembers nothing), centred on the screen.
    placeWindow(m_window, m_isTesting ? QString() : QStringLiteral("MainWindow"));
    showMainWindow();
}

void TarnelApp::followTraySetting()
{
    if (!m_started)
        return;
    if (m_model.settings().showMenuBarIcon)
        m_tray->show();
    else
        m_tray->hide();
}

bool TarnelApp::keepsRunningAfterClose(bool runInBackground, bool trayVisible, int otherWindows)
{
    return (runInBackground && trayVisible) || otherWindows > 0;
}

bool TarnelApp::closingHidesWindow() const
{
    // An explicit quit closes every window; hiding one would cancel the quit.
    if (m_model.isQuitting())
        return false;
    const int others = m_settings && m_settings->isVisible() ? 1 : 0;
    return keepsRunningAfterClose(m_model.settings().runInBackground, m_tray->isInTray(), others);
}

bool TarnelApp::eventFilter(QObject* watched, QEvent* event)
{
    // The settings window closing is the last window closing when the main
    // window is hidden.
    if (watched == m_settings && event->type() == QEvent::Close && !m_window->isVisible()
        && !keepsRunningAfterClose(m_model.settings().runInBackground, m_tray->isInTray(), 0))
        quit();
    return QObject::eventFilter(watched, event);
}

void TarnelApp::showMainWindow()
{
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TarnelApp::onMainWindowAppear()
{
    if (m_isTesting || m_startUpRuns > 0)
        return;
    ++m_startUpRuns;
    syncLaunchAtLogin();
    runStartUpSteps();
}

QCoro::Task<> TarnelApp::runStartUpSteps()
{
    QPointer<TarnelApp> self(this);
    // Its questions are modal; only a copy across file systems suspends it.
    QCoro::Task<MoveToApplications::Outcome> checking =
        m_installLocationCheck ? m_installLocationCheck() : installLocationOutcome();
    const MoveToApplications::Outcome outcome = co_await std::move(checking);
    // The moved copy runs, or the program is on its way out: nothing more starts here.
    if (!self || outcome == MoveToApplications::Outcome::relaunched || m_model.isQuitting())
        co_return;
    queryNotificationCapabilities(&m_model.alertService());
    m_model.startMonitoring();
    if (m_updater)
        m_updater->startAutomaticChecks();
}

void TarnelApp::checkInstallLocation()
{
    installLocationOutcome();
}

QCoro::Task<MoveToApplications::Outcome> TarnelApp::installLocationOutcome()
{
    if (!m_moveCheck) {
        m_moveSettings = std::make_unique<QSettings>();
        m_movePrompt = std::make_unique<MoveToApplicationsPrompt>(m_window);
        m_moveCheck = new MoveToApplications(*m_moveSettings, *m_movePrompt, relaunch::detachedStarter(),
            [this] { quit(); }, nullptr, this);
    }
    return m_moveCheck->check(MoveToApplications::currentContext());
}

void TarnelApp::syncLaunchAtLogin()
{
    const bool on = m_model.settings().launchAtLogin;
    const std::optional<QString> error = on ? autostart::enable() : autostart::disable();
    if (!error)
        return;
    terminal::printLine(stderr, QStringLiteral("Launch at login: ") + *error);
    if (!on)
        return;
    AppSettings settings = m_model.settings();
    settings.launchAtLogin = false;
    m_model.setSettings(settings);
    if (!m_model.persistsData())
        return;
    try {
        m_model.persistence().saveSettings(settings);
    } catch (...) {
        // Tried again at the next start.
    }
}

void TarnelApp::checkForUpdates()
{
    if (m_updater)
        m_updater->checkForUpdates();
}

void TarnelApp::showSettings()
{
    if (!m_settings) {
        // One window; closing it deletes it with its panes' unconfirmed state.
        auto* window = new SettingsWindow;
        window->setObjectName(QStringLiteral("settingsWindow"));
        window->setWindowTitle(QStringLiteral("Settings"));
        window->setWindowFlag(Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(m_factory.makeSettingsContent(m_model, m_updater));
        window->installEventFilter(this);
        m_settings = window;
        window->adjustSize();
        // Where the user last left it; the first time over the main window,
        // as its settings, or over the screen when that one is hidden.
        const QRect over = m_window && m_window->isVisible() ? m_window->frameGeometry() : QRect();
        placeWindow(window, m_isTesting ? QString() : QStringLiteral("SettingsWindow"), over);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void TarnelApp::showAbout()
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Tarnel"),
        QStringLiteral("<b>Tarnel</b> %1<p>Watches your Linux servers over plain SSH.</p>")
            .arg(QCoreApplication::applicationVersion()),
        QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("aboutBox"));
    // Composed here from our own texts; the version is ours too.
    box->setTextFormat(Qt::RichText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void TarnelApp::quit()
{
    // The main window's close during the quit asks again.
    if (m_model.isQuitting())
        return;
    Q_EMIT quitRequested();
}

void TarnelApp::quitProgram(AppViewModel& model)
{
    model.prepareToQuit();
    QCoreApplication::quit();
}
