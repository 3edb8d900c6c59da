/*
 * Puts the application in the system tray, with an icon for the model's state, a context menu and
 * a panel that a click on the icon opens or closes. Model signals pass through two coalescers, one
 * leading to refreshIcon() and the other to rebuildMenu(). The wish to be shown, m_wanted, is kept
 * apart from the icon's real state, because a tray may be missing when show() is called. The panel
 * is created when first opened and then reused.
 */
#include "ui/shell/TrayController.h"

#include "app/AppViewModel.h"
#include "ui/shell/ChangeCoalescer.h"
#include "ui/shell/Icons.h"
#include "ui/shell/MenuBarPanel.h"
#include "ui/shell/ServerMenus.h"
#include "ui/shell/ServerStatus.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

// Centres the panel on the anchor, above it in the lower half of the screen and below it
// otherwise, then pushes it inside `available`. With 1920 x 1040 available from 0, 0, a 320 x 400
// panel and a 24 x 24 anchor at 1800, 1045, it starts at 1651, 645 and ends at 1600, 640.
QPoint panelPosition(const QRect& anchor, QSize size, const QRect& available)
{
    const QPoint centre = anchor.center();
    int x = centre.x() - size.width() / 2;
    const bool lowerHalf = centre.y() > available.center().y();
    int y = lowerHalf ? anchor.top() - size.height() : anchor.bottom() + 1;
    // QRect::right() is the last column inside, hence the + 1. The inner max keeps the upper bound
    // from falling below the lower one, which std::clamp does not allow; a panel wider than the
    // screen starts at its left edge.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

QColor trayIconTint(const QString& iconName)
{
    // Takes the dark look's colours whatever look is in force, so the tint depends on the icon's
    // name alone.
    const TarnelTheme theme = TarnelTheme::forLook(Look::dark);
    if (iconName.endsWith(QLatin1String("100percent")))
        return theme.color(ThemeColor::orange);
    if (iconName.endsWith(QLatin1String("33percent")))
        return theme.color(ThemeColor::green);
    return theme.color(ThemeColor::gray);
}

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

TrayController::TrayController(AppViewModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_changes(new ChangeCoalescer(this))
    , m_menu(std::make_unique<QMenu>())
    , m_icon(std::make_unique<QSystemTrayIcon>())
{
    m_icon->setToolTip(QStringLiteral("Tarnel"));
    m_icon->setContextMenu(m_menu.get());
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayController::rebuildMenu);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the right click that asks for the context menu, do not concern
        // the panel.
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
            return;
        const QRect geometry = m_icon->geometry();
        // Some platforms report no geometry for the icon; without an anchor openPanel() uses the
        // cursor's position.
        togglePanel(geometry.isValid() && !geometry.isEmpty() ? std::optional<QRect>(geometry) : std::nullopt);
    });
    // The icon follows every poll; the menu only what changes its items (a
    // poll's figures are not in it), so a fleet's polls never rebuild it.
    for (const auto signal : { &AppViewModel::serversChanged, &AppViewModel::latestStatsChanged,
             &AppViewModel::connectionErrorsChanged, &AppViewModel::isMonitoringChanged })
        m_changes->watch(&m_model, signal);
    connect(m_changes, &ChangeCoalescer::changed, this, &TrayController::refreshIcon);
    m_menuChanges = new ChangeCoalescer(this);
    for (const auto signal : { &AppViewModel::serversChanged, &AppViewModel::isMonitoringChanged,
             &AppViewModel::isAlertSoundingChanged, &AppViewModel::isNetworkAvailableChanged,
             &AppViewModel::snoozedUntilChanged })
        m_menuChanges->watch(&m_model, signal);
    connect(m_menuChanges, &ChangeCoalescer::changed, this, &TrayController::rebuildMenu);
    // No change has been signalled yet, so the icon and the menu get their first content here.
    refreshIcon();
    rebuildMenu();
}

TrayController::~TrayController()
{
    // The panel is created without being given a parent, so it has to be deleted here.
    if (m_panel)
        delete m_panel.data();
}

bool TrayController::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayController::show()
{
    m_wanted = true;
    applyVisibility();
}

void TrayController::hide()
{
    m_wanted = false;
    applyVisibility();
    if (m_panel)
        m_panel->close();
}

// When the icon is wanted but there is no tray outside X11, neither branch runs: the icon stays as
// it is and m_wanted keeps the wish for a later call.
void TrayController::applyVisibility()
{
    // Qt's X11 icon, once shown, embeds itself whenever a tray manager
    // appears; elsewhere the icon waits for a watcher.
    if (m_wanted && (onX11() || isAvailable()))
        m_icon->show();
    else if (!m_wanted)
        m_icon->hide();
}

// Reports the wish, which can be true with no icon on screen; isInTray() tells whether it is
// really there.
bool TrayController::isVisible() const
{
    return m_wanted;
}

bool TrayController::isInTray() const
{
    return m_wanted && m_icon->isVisible() && isAvailable();
}

void TrayController::refreshIcon()
{
    const QString name = menuBarIconName(m_model);
    // The tint follows from the name, so an equal name means an equal icon and the tray is left
    // alone.
    if (name == m_iconName)
        return;
    m_iconName = name;
    m_icon->setIcon(icons::icon(name, trayIconTint(name)));
}

void TrayController::rebuildMenu()
{
    // A rebuild skipped while the menu is open is made up for by the next change or by
    // aboutToShow.
    QMenu& menu = *m_menu;
    // Not while it is open: a host that shows it keeps pointers to its items.
    if (menu.isVisible())
        return;
    // Deletes the actions the menu owns, and their connections with them, so the handlers
    // connected below do not pile up.
    menu.clear();
    if (m_model.isAlertSounding()) {
        QAction* stop = menu.addAction(QStringLiteral("Stop Alert Sound"));
        connect(stop, &QAction::triggered, this, [this] { m_model.stopAlertSound(); });
    }
    if (!m_model.isNetworkAvailable())
        menu.addAction(QStringLiteral("Offline — polling paused"))->setEnabled(false);
    if (m_model.servers().isEmpty())
        menu.addAction(QStringLiteral("No servers configured"))->setEnabled(false);
    const QIcon moon = icons::icon(QStringLiteral("moon.zzz"), menu.palette().color(QPalette::Text));
    for (const Server& server : m_model.servers()) {
        QMenu* sub = addNamedMenu(menu, server.name);
        sub->setIcon(moon);
        fillSnoozeMenu(*sub, m_model, server.id);
    }
    menu.addSeparator();
    QAction* pause = menu.addAction(m_model.isMonitoring() ? QStringLiteral("Pause") : QStringLiteral("Resume"));
    // Asks the model again when clicked, since monitoring may have changed after the item got its
    // text.
    connect(pause, &QAction::triggered, this, [this] {
        if (m_model.isMonitoring())
            m_model.stopMonitoring();
        else
            m_model.startMonitoring();
    });
    QAction* settings = menu.addAction(QStringLiteral("Settings…"));
    connect(settings, &QAction::triggered, this, &TrayController::settingsRequested);
    QAction* open = menu.addAction(QStringLiteral("Open Tarnel"));
    connect(open, &QAction::triggered, this, &TrayController::openRequested);
    QAction* quit = menu.addAction(QStringLiteral("Quit"));
    connect(quit, &QAction::triggered, this, &TrayController::quitRequested);
}

void TrayController::togglePanel(std::optional<QRect> anchor)
{
    if (m_panel && m_panel->isVisible()) {
        m_panel->close();
        return;
    }
    openPanel(anchor);
}

void TrayController::openPanel(std::optional<QRect> anchor)
{
    if (!m_panel) {
        m_panel = new MenuBarPanel(m_model);
        // Wayland cannot place a parentless popup; a small frameless window it can show.
        const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
        m_panel->setWindowFlags(wayland ? Qt::Tool | Qt::FramelessWindowHint : Qt::Popup | Qt::FramelessWindowHint);
        connect(m_panel, &MenuBarPanel::openRequested, this, [this] {
            // Closed first, so the panel is out of the way before receivers of openRequested()
            // act.
            m_panel->close();
            Q_EMIT openRequested();
        });
        connect(m_panel, &MenuBarPanel::quitRequested, this, &TrayController::quitRequested);
    }
    // Without an anchor, a single pixel at the cursor takes its place.
    const QRect at = anchor.value_or(QRect(QCursor::pos(), QSize(1, 1)));
    QScreen* screen = QGuiApplication::screenAt(at.center());
    // screenAt() gives null for a point on no screen. The primary screen is next, and a fixed area
    // serves if there is none either.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Fitted before it is moved, because panelPosition() works from the panel's final size.
    m_panel->fitToScreen(available);
    m_panel->move(panelPosition(at, m_panel->size(), available));
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}
