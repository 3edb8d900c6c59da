/*
 * Builds the window's frame, a toolbar above a splitter of sidebar and detail area, and keeps one
 * page in it. A click in the sidebar, a navigation request from the model and a change of the
 * server list all lead to showPage, which replaces the page when the one wanted differs from
 * m_shown. m_selection is what was asked for and m_shown what is on screen; they differ when the
 * selected server is gone. Settings, quitting, the about box and the update check leave as
 * signals.
 */
#include "ui/shell/MainWindow.h"

#include "app/AppViewModel.h"
#include "model/PerfProbe.h"
#include "ui/shell/AlertsView.h"
#include "ui/shell/ElidedLabel.h"
#include "ui/shell/SidebarColumn.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/SudoPresenter.h"
#include "ui/shell/TarnelTheme.h"
#include "ui/shell/ViewFactory.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>

#include <algorithm>

namespace {

constexpr QSize minimumWindowSize(900, 600);
constexpr int sidebarWidth = 230;
// The tallest item a page puts into the toolbar: a 28-point button.
constexpr int toolbarButtonHeight = 28;

// The toolbar's row is as tall on every page, whatever items the page
// brings, so the sidebar below it never moves as the pages change: as tall
// as a text field at the window's font, or the tallest button.
int toolbarRowHeight(const QWidget* window)
{
    // A field that is never shown is measured, because its height depends on the style as well as
    // the font.
    QLineEdit field;
    field.setFont(window->font());
    return std::max(toolbarButtonHeight, field.sizeHint().height());
}

} // namespace

// The model is used for the window's whole life and must outlive it. The widgets start without a
// parent and are adopted as the toolbar and the splitter take them in.
MainWindow::MainWindow(AppViewModel& model, ViewFactory& factory, QWidget* parent)
    : QMainWindow(parent)
    , m_model(model)
    , m_factory(factory)
    , m_sidebar(new SidebarColumn(model))
    , m_detail(new QStackedWidget)
    , m_toolbar(new QToolBar(QStringLiteral("Toolbar")))
    , m_title(new ElidedLabel) // a long server name gives way to the page's toolbar items
    , m_trailing(new QWidget)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Tarnel"));
    setMinimumSize(minimumWindowSize);
    resize(1100, 700);

    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setFont(textFont(TextStyle::headline));
    m_title->setContentsMargins(8, 0, 0, 0);
    auto* spacer = new QWidget;
    // The empty widget takes the spare width, which holds the title at one end and the page's
    // items at the other.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_trailing->setObjectName(QStringLiteral("toolbarTrailing"));
    auto* trailing = new QHBoxLayout(m_trailing);
    trailing->setContentsMargins(0, 0, 8, 0);
    // The minimum sits on the container, not on the items, so the row keeps its height when a page
    // brings none.
    m_trailing->setMinimumHeight(toolbarRowHeight(this));
    m_toolbar->addWidget(m_title);
    m_toolbar->addWidget(spacer);
    m_toolbar->addWidget(m_trailing);
    addToolBar(Qt::TopToolBarArea, m_toolbar);

    m_detail->setObjectName(QStringLiteral("detailArea"));
    auto* splitter = new QSplitter;
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(m_sidebar);
    splitter->addWidget(m_detail);
    // With stretch 0 against 1, a wider window widens the page and leaves the sidebar as it is.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // width() is already the 1100 set above, so this asks for 230 and 870.
    splitter->setSizes({ sidebarWidth, width() - sidebarWidth });
    // The pages lay themselves out in the room the smallest window leaves
    // beside the sidebar; one that asked for more would squeeze the sidebar
    // on that page only.
    m_detail->setMinimumWidth(minimumWindowSize.width() - sidebarWidth - splitter->handleWidth());
    setCentralWidget(splitter);

    m_sudo = new SudoPresenter(model, factory, this, this);
    buildMenus();

    connect(m_sidebar->sidebar(), &SidebarView::userSelected, this, &MainWindow::select);
    connect(m_sidebar, &SidebarColumn::newServerRequested, this, &MainWindow::openAddServer);
    connect(&m_model, &AppViewModel::navigateToServerChanged, this, &MainWindow::handleNavigateRequest);
    connect(&m_model, &AppViewModel::serversChanged, this, &MainWindow::followServers);
    showPage();
}

// New Server is handled by the window itself; the other entries emit signals for its owner. The
// menu roles let macOS move Settings, Quit and About into the application menu.
void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* newServer = file->addAction(QStringLiteral("New Server"));
    newServer->setObjectName(QStringLiteral("newServerAction"));
    newServer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newServer, &QAction::triggered, this, &MainWindow::openAddServer);
    QAction* settings = file->addAction(QStringLiteral("Settings…"));
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &MainWindow::settingsRequested);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit"));
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &MainWindow::quitRequested);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("About Tarnel"));
    about->setObjectName(QStringLiteral("aboutAction"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &MainWindow::aboutRequested);
    // Kept as a member because setUpdatesAvailable shows or hides it later, which needs the menus
    // to be built.
    m_checkForUpdates = help->addAction(QStringLiteral("Check for Updates…"));
    m_checkForUpdates->setObjectName(QStringLiteral("checkForUpdatesAction"));
    connect(m_checkForUpdates, &QAction::triggered, this, &MainWindow::checkForUpdatesRequested);
}

void MainWindow::setUpdatesAvailable(bool available)
{
    m_checkForUpdates->setVisible(available);
}

void MainWindow::select(const SidebarSelection& selection)
{
    m_selection = selection;
    // The selection may come from a navigation request instead of a click, so the sidebar is told
    // as well.
    m_sidebar->sidebar()->setSelection(selection);
    showPage();
}

// Turns a selection into a page that can be shown: a server missing from the model gives the
// dashboard. m_selection itself is left alone, so if the server is listed again, followServers
// brings its page back.
SidebarSelection MainWindow::pageFor(const SidebarSelection& selection) const
{
    if (selection.kind == SidebarSelection::Kind::server) {
        for (const Server& server : m_model.servers())
            if (server.id == selection.serverId)
                return selection;
        return SidebarSelection::ofTab(NavigationTab::dashboard);
    }
    return selection;
}

void MainWindow::showPage()
{
    PerfProbe::shared().count(QStringLiteral("ContentView.body"));
    const SidebarSelection wanted = pageFor(m_selection);
    // Without this, each change of the server list would rebuild the open page and lose what the
    // user was doing there.
    if (m_page && wanted == m_shown)
        return;
    m_shown = wanted;

    // The old page may be running the very click that brought us here.
    if (m_page) {
        m_detail->removeWidget(m_page);
        // removeWidget leaves the page a child of the stack, so it is hidden until the event loop
        // deletes it.
        m_page->hide();
        m_page->deleteLater();
    }
    if (m_toolbarItems) {
        m_toolbarItems->hide();
        m_toolbarItems->deleteLater();
    }

    ShellPage page;
    QString title;
    if (wanted.kind == SidebarSelection::Kind::server) {
        // pageFor has just found this id in the model, so a page gets made. The loop does not stop
        // at a match and relies on the ids being unique.
        for (const Server& server : m_model.servers()) {
            if (server.id == wanted.serverId) {
                page = m_factory.makeServerDetail(m_model, server);
                title = server.name;
            }
        }
    } else if (wanted.tab == NavigationTab::alerts) {
        page.content = new AlertsView(m_model);
        title = navigationTabTitle(NavigationTab::alerts);
    } else {
        page = m_factory.makeDashboard(m_model);
        title = navigationTabTitle(NavigationTab::dashboard);
    }
    m_page = page.content;
    // Stored even when null, which records that this page brings no toolbar items.
    m_toolbarItems = page.toolbarItems;
    m_detail->addWidget(m_page);
    m_detail->setCurrentWidget(m_page);
    if (m_toolbarItems)
        m_trailing->layout()->addWidget(m_toolbarItems);
    m_title->setText(title);
}

void MainWindow::followServers()
{
    if (m_selection.kind != SidebarSelection::Kind::server)
        return;
    // If the selected server was removed, this moves to the dashboard, and the check of m_shown
    // below then keeps the dashboard's title.
    showPage();
    // A renamed server keeps its page; only the title follows.
    for (const Server& server : m_model.servers())
        if (server.id == m_shown.serverId && m_shown.kind == SidebarSelection::Kind::server)
            m_title->setText(server.name);
}

void MainWindow::handleNavigateRequest()
{
    const std::optional<QUuid> request = m_model.navigateToServer();
    if (!request)
        return;
    select(SidebarSelection::ofServer(*request));
    // Cleared once served, so that asking for the same server again is a new request. If clearing
    // calls this slot again, it finds no request and returns.
    m_model.setNavigateToServer(std::nullopt);
}

void MainWindow::openAddServer()
{
    // One dialog at a time: asking again brings the open one forward and keeps what was typed.
    if (m_addServer) {
        m_addServer->raise();
        m_addServer->activateWindow();
        return;
    }
    // The dialog is modal to this window, which may have been hidden by closeEvent, so the window
    // is brought back first.
    if (isHidden())
        show();
    // A new record, with a new id, every time the dialog opens.
    m_addServer = m_factory.makeServerEditor(m_model, Server::makeNew(), true, this);
    m_addServer->setAttribute(Qt::WA_DeleteOnClose);
    m_addServer->setWindowModality(Qt::WindowModal);
    // open() returns at once, without the nested event loop that exec() would run.
    m_addServer->open();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // Queued, so that it runs from the event loop after the show event is done; m_shownOnce keeps
    // later shows from repeating it.
    QMetaObject::invokeMethod(this, &MainWindow::firstShown, Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A hidden window must not leave a prompt waiting for ever.
    m_sudo->cancelOpenPrompt();
    // When the callback is set and answers true, the close is refused and the window hides,
    // keeping its page and selection. Otherwise the window closes and asks its owner to quit.
    if (m_hidesOnClose && m_hidesOnClose()) {
        event->ignore();
        hide();
        return;
    }
    event->accept();
    Q_EMIT quitRequested();
}
