/*
 * Assembles the settings window's content and ties it to the model. The constructor completes the
 * environment first, then creates the saver and the upgrade session, then the panes that use them.
 * The selected tab travels both ways between the tab widget and the model, while show and hide
 * events switch the saver on and off.
 */
#include "ui/settings/SettingsView.h"

#include "app/AppViewModel.h"
#include "ui/settings/AboutPane.h"
#include "ui/settings/AppearancePane.h"
#include "ui/settings/DaemonPane.h"
#include "ui/settings/DaemonUpgradeSession.h"
#include "ui/settings/DataPane.h"
#include "ui/settings/GeneralPane.h"
#include "ui/settings/HistoryPane.h"
#include "ui/settings/SettingsTabs.h"
#include "ui/settings/UpdatesPane.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/ViewFactory.h"

#include <QEvent>
#include <QPainter>
#include <QShowEvent>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

// Works on a copy and replaces only empty parts. An empty settingsWriter stays empty, since
// SettingsSaver supplies its own default.
SettingsEnvironment SettingsEnvironment::withDefaults(AppViewModel& model) const
{
    SettingsEnvironment filled = *this;
    if (!filled.chooser)
        filled.chooser = std::make_shared<FileDialogChooser>();
    if (!filled.samples) {
        // The stored function keeps the model's address, so it must not be called after the model
        // is gone.
        AppViewModel* owner = &model;
        filled.samples = [owner](QUuid id, QDateTime from, QDateTime to) { return owner->rawSnapshots(id, from, to); };
    }
    if (!filled.upgrade)
        filled.upgrade = &upgradeAllDaemons;
    // The updater pointer is copied now and may be null, which UpdatesPane then receives.
    if (!filled.makeUpdatesPane)
        filled.makeUpdatesPane = [updater = filled.updater] { return new UpdatesPane(updater); };
    if (filled.appVersion.isEmpty())
        filled.appVersion = appVersionString();
    return filled;
}

SettingsView::SettingsView(AppViewModel& model, const SettingsEnvironment& given, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    const SettingsEnvironment environment = given.withDefaults(model);
    setObjectName(QStringLiteral("settingsView"));
    setFixedSize(contentWidth, contentHeight);
    // The saver starts inactive, so nothing is written until the view is first shown.
    m_saver = new SettingsSaver(model, environment.settingsWriter, this);
    m_session = new DaemonUpgradeSession(model, environment.upgrade, this);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("settingsTabs"));
    m_tabs->setAccessibleName(QStringLiteral("Settings"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(false);
    m_tabs->tabBar()->setDrawBase(false);
    // Seven tabs share 620 pixels: all must show without scroll arrows.
    m_tabs->tabBar()->setFont(textFont(TextStyle::callout));
    m_tabs->tabBar()->setUsesScrollButtons(false);
    m_tabs->setIconSize(QSize(12, 12));
    m_general = new GeneralPane(model);
    m_appearance = new AppearancePane(model);
    m_data = new DataPane(model, environment);
    m_history = new HistoryPane(model);
    m_updates = environment.makeUpdatesPane();
    m_daemon = new DaemonPane(model, *m_session);
    m_about = new AboutPane;
    // This order must match settingsTabs(), as pane and title are paired by index: 3 is both
    // m_history and "History". A new tab needs an entry in both lists.
    const QList<QWidget*> panes = { m_general, m_appearance, m_data, m_history, m_updates, m_daemon, m_about };
    const QList<SettingsTabInfo>& tabs = settingsTabs();
    for (int i = 0; i < tabs.size(); ++i)
        m_tabs->addTab(panes[i], tabs[i].title);
    paintTabIcons();
    m_tabs->setCurrentIndex(settingsTabIndex(model.settingsTabSelection()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(m_tabs);

    // Connected only after the tabs are filled and the stored tab is selected. Adding the first
    // tab already makes it current and emits currentChanged(0), which would overwrite the model's
    // selection with General.
    connect(m_tabs, &QTabWidget::currentChanged, this,
        [this](int index) { m_model.setSettingsTabSelection(settingsTabAt(index)); });
    connect(&m_model, &AppViewModel::settingsTabSelectionChanged, this, &SettingsView::followSelection);
}

SettingsView::~SettingsView() = default;

// Handles selections made elsewhere in the model. When the change began with a click here, the tab
// is already current and the check ends the round trip.
void SettingsView::followSelection()
{
    const int index = settingsTabIndex(m_model.settingsTabSelection());
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
}

// The tint is passed in when an icon is made, so the icons are made anew after a palette change.
void SettingsView::paintTabIcons()
{
    const QColor tint = TarnelThemeRoot::current().color(ThemeColor::secondaryLabel);
    const QList<SettingsTabInfo>& tabs = settingsTabs();
    for (int i = 0; i < tabs.size(); ++i)
        m_tabs->setTabIcon(i, icons::icon(tabs[i].symbol, tint));
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A repeated show while already active leaves the saver's remembered settings alone.
    m_saver->setActive(true);
}

void SettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising; the saver stays active
    // through them and stops only when the application hides the view.
    if (!event->spontaneous())
        m_saver->setActive(false);
}

void SettingsView::keyPressEvent(QKeyEvent* event)
{
    // Esc closes the Settings window, as it does a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        window()->close();
        return;
    }
    // Other keys, and Esc with a modifier, get the default handling.
    QWidget::keyPressEvent(event);
}

void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // SettingsPane leaves its own background unfilled, so this colour shows behind the sections.
    painter.fillRect(rect(), TarnelThemeRoot::current().color(ThemeColor::window));
}

void SettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_tabs)
        paintTabIcons();
}
