#pragma once

// The main window: the sidebar column on the left and the detail area on the
// right (the dashboard, the alerts list or a server's detail view, chosen by
// the sidebar's selection), one toolbar whose trailing items the shown page
// supplies, and the File and Help menus. It turns the model's requests to
// show a server into a selection, presents the sudo password sheet
// (SudoPresenter) and opens the add-server dialog (File > New Server, Ctrl+N,
// or the sidebar's New menu).
//
// A fresh page is made whenever the selection changes, and a fresh detail
// view for every server shown. A selected server that is removed leaves the
// selection as it was and shows the dashboard. Closing the window answers an
// open sudo prompt as cancelled, then hides the window while a tray icon
// exists (the rule is given by the application) or asks to quit.

#include "ui/shell/SidebarRows.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class AppViewModel;
class QDialog;
class QLabel;
class QStackedWidget;
class QToolBar;
class SidebarColumn;
class SudoPresenter;
class ViewFactory;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(AppViewModel& model, ViewFactory& factory, QWidget* parent = nullptr);

    const SidebarSelection& selection() const { return m_selection; }
    void select(const SidebarSelection& selection);
    // What the detail area shows: the selection, or the dashboard in place of
    // a server that is gone.
    SidebarSelection shownPage() const { return m_shown; }
    QWidget* currentPage() const { return m_page; }
    QWidget* toolbarItems() const { return m_toolbarItems; }
    SidebarColumn* sidebarColumn() const { return m_sidebar; }
    SudoPresenter* sudoPresenter() const { return m_sudo; }
    QDialog* addServerDialog() const { return m_addServer; }
    QToolBar* toolbar() const { return m_toolbar; }

    void openAddServer();
    // Whether closing hides the window (true) or quits (false).
    void setHidesOnClose(std::function<bool()> rule) { m_hidesOnClose = std::move(rule); }
    // Without an update framework there is no "Check for Updates…" item.
    void setUpdatesAvailable(bool available);

Q_SIGNALS:
    // The first time the window is shown.
    void firstShown();
    void settingsRequested();
    void aboutRequested();
    void checkForUpdatesRequested();
    void quitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void showPage();
    void followServers();
    void handleNavigateRequest();
    SidebarSelection pageFor(const SidebarSelection& selection) const;

    AppViewModel& m_model;
    ViewFactory& m_factory;
    SidebarColumn* m_sidebar;
    QStackedWidget* m_detail;
    QToolBar* m_toolbar;
    QLabel* m_title;
    QWidget* m_trailing;
    SudoPresenter* m_sudo;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_toolbarItems;
    QPointer<QDialog> m_addServer;
    QAction* m_checkForUpdates = nullptr;
    SidebarSelection m_selection = SidebarSelection::ofTab(NavigationTab::dashboard);
    SidebarSelection m_shown = SidebarSelection::ofTab(NavigationTab::dashboard);
    std::function<bool()> m_hidesOnClose;
    bool m_shownOnce = false;
};
