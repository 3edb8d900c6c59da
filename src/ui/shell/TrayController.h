#pragma once

// The tray icon and what hangs off it. The icon is one of the three needle
// symbols (0 while monitoring is off, 100 when something needs attention,
// else 33), tinted gray, orange or green so the state reads at a glance. A
// left click opens the panel (MenuBarPanel) as a popup at the icon, or at the
// cursor where the host does not say where the icon is, kept inside the
// screen; on Wayland, which cannot place a parentless popup, it is a small
// frameless window. The context menu carries the same commands (every
// server's snooze submenu, Stop Alert Sound, Pause or Resume, Settings…,
// Open Tarnel, Quit) for hosts that only show menus; it is rebuilt when its items change
// and when it opens, never for a poll's figures.
//
// A tray may come up after the program (both start at login): the icon stays
// asked for, and Qt's X11 icon docks itself whenever a tray manager appears.

#include "ui/shell/MenuBarPanel.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

class AppViewModel;
class ChangeCoalescer;
class QMenu;
class QSystemTrayIcon;

// Where a panel of `size` goes for an icon at `anchor`: centred under it,
// or above it when the icon sits in the lower half, kept inside `available`.
QPoint panelPosition(const QRect& anchor, QSize size, const QRect& available);

// The tint of each needle symbol.
QColor trayIconTint(const QString& iconName);

class TrayController : public QObject {
    Q_OBJECT

public:
    explicit TrayController(AppViewModel& model, QObject* parent = nullptr);
    ~TrayController() override;

    static bool isAvailable();
    // Shows the icon now or once the desktop has a tray.
    void show();
    void hide();
    // The icon is asked for.
    bool isVisible() const;
    // The icon is asked for and a tray is there to show it, now.
    bool isInTray() const;

    QSystemTrayIcon* icon() const { return m_icon.get(); }
    QMenu* contextMenu() const { return m_menu.get(); }
    MenuBarPanel* panel() const { return m_panel; }
    QString iconName() const { return m_iconName; }

    // Opens the panel at the anchor (the cursor when none), or closes it.
    void togglePanel(std::optional<QRect> anchor = std::nullopt);
    // Rebuilds the context menu from the model now.
    void rebuildMenu();

Q_SIGNALS:
    void openRequested();
    void settingsRequested();
    void quitRequested();

private:
    void applyVisibility();
    void refreshIcon();
    void openPanel(std::optional<QRect> anchor);

    AppViewModel& m_model;
    ChangeCoalescer* m_changes;
    ChangeCoalescer* m_menuChanges;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QPointer<MenuBarPanel> m_panel;
    QString m_iconName;
    bool m_wanted = false;
};
