/*
 * Builds four tool buttons and keeps their look in step with the model. The model's signals, the
 * minute timer and a palette change lead to refresh(), which copies the server again and sets
 * icons and help texts from it. Clicks go the other way, into model calls, the alerts popup or the
 * editor. The copy in m_server supplies the id for these calls and stays as it was when the model
 * no longer finds the server. Popup, panel and editor are held by QPointer, because they are
 * deleted on closing.
 */
#include "ui/detail/DetailToolbar.h"

#include "app/AppViewModel.h"
#include "app/TaskHandle.h"
#include "model/SnoozeDuration.h"
#include "ui/dashboard/ModelTasks.h"
#include "ui/detail/PopoverFrame.h"
#include "ui/detail/PopoverPlacement.h"
#include "ui/detail/ServerAlertsPanel.h"
#include "ui/detail/SnoozeControlState.h"
#include "ui/shell/IconOnlyHelp.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace {

QToolButton* toolButton(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    return button;
}

// The colour is looked up at the time of the call, so an icon already set keeps the old look's
// colour until refresh() makes a new one.
QIcon symbol(const QString& name, ThemeColor color)
{
    return icons::icon(name, TarnelThemeRoot::current().color(color));
}

} // namespace

DetailToolbar::DetailToolbar(AppViewModel& model, const Server& server, EditorMaker makeEditor, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_server(server)
    , m_makeEditor(std::move(makeEditor))
    , m_snooze(toolButton(QStringLiteral("snooze"), this))
    , m_refresh(toolButton(QStringLiteral("refresh"), this))
    , m_alerts(toolButton(QStringLiteral("alerts"), this))
    , m_settings(toolButton(QStringLiteral("serverSettings"), this))
    , m_snoozeMenu(new QMenu(this))
    , m_minuteTick(new QTimer(this))
{
    setObjectName(QStringLiteral("detailToolbar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_snooze);
    layout->addWidget(m_refresh);
    layout->addWidget(m_alerts);
    layout->addWidget(m_settings);

    // This mode splits the button: its main part emits clicked, and only the arrow beside it opens
    // the menu.
    m_snooze->setPopupMode(QToolButton::MenuButtonPopup);
    m_snooze->setMenu(m_snoozeMenu);
    // The menu is filled at each opening, as its entries depend on whether an alert sounds and a
    // snooze runs at that moment.
    connect(m_snoozeMenu, &QMenu::aboutToShow, this, &DetailToolbar::rebuildSnoozeMenu);
    connect(m_snooze, &QToolButton::clicked, this, &DetailToolbar::snoozeClicked);

    m_refresh->setPopupMode(QToolButton::MenuButtonPopup);
    setIconOnlyHelp(m_refresh, QStringLiteral("Refresh"));
    auto* refreshMenu = new QMenu(this);
    const auto refreshThis = [this] {
        // The task takes the id and not a Server pointer, and looks the server up when it runs. If
        // the server is gone by then, it gets TaskHandle::nothing() instead of a poll.
        const QUuid id = m_server.id;
        startModelTask(m_model, [id](AppViewModel& model) -> QCoro::Task<> {
            if (const Server* s = model.findServer(id))
                return model.pollServer(*s);
            return TaskHandle::nothing();
        });
    };
    connect(refreshMenu->addAction(QStringLiteral("Refresh This Server")), &QAction::triggered, this, refreshThis);
    connect(refreshMenu->addAction(QStringLiteral("Refresh All Servers")), &QAction::triggered, this,
        [this] { startModelTask(m_model, [](AppViewModel& model) { return model.pollAllServers(); }); });
    m_refresh->setMenu(refreshMenu);
    connect(m_refresh, &QToolButton::clicked, this, refreshThis);

    connect(m_alerts, &QToolButton::clicked, this, &DetailToolbar::toggleAlertsPopup);
    setIconOnlyHelp(m_settings, QStringLiteral("Server Settings"));
    connect(m_settings, &QToolButton::clicked, this, &DetailToolbar::openEditor);

    m_minuteTick->setInterval(60 * 1000);
    // isSnoozed() comes before refresh(), so that the look is worked out after an ended snooze has
    // been dropped.
    connect(m_minuteTick, &QTimer::timeout, this, [this] {
        m_model.isSnoozed(m_server.id); // drops an ended snooze
        refresh();
    });
    m_minuteTick->start();
    connect(&model, &AppViewModel::snoozedUntilChanged, this, &DetailToolbar::refresh);
    connect(&model, &AppViewModel::isAlertSoundingChanged, this, &DetailToolbar::refresh);
    connect(&model, &AppViewModel::serversChanged, this, &DetailToolbar::refresh);
    // The snooze and alerts buttons have had no icon or help text up to here; this first call
    // gives them both.
    refresh();
}

const Server* DetailToolbar::server() const
{
    // Null when the model does not have the server. The pointer is meant for use at once;
    // refresh() copies what it points to.
    return m_model.findServer(m_server.id);
}

void DetailToolbar::refresh()
{
    if (const Server* current = server())
        m_server = *current;
    // This also runs as the slot of snoozedUntilChanged, so it asks isSnoozedNow() and leaves
    // isSnoozed(), which can drop a snooze, to the tick, the click and the menu.
    const SnoozeControlLook look = snoozeControlLook(m_model.isAlertSounding(), m_model.isSnoozedNow(m_server.id),
        m_model.snoozeRemainingText(m_server.id));
    m_snoozeSymbol = look.symbol;
    m_snooze->setIcon(symbol(look.symbol, look.color));
    setIconOnlyHelp(m_snooze, look.helpText);
    const AlertsButtonLook alerts = alertsButtonLook(m_server.alertsEnabled);
    m_alertsSymbol = alerts.symbol;
    m_alerts->setIcon(symbol(alerts.symbol, alerts.color));
    setIconOnlyHelp(m_alerts, alerts.helpText);
    m_refresh->setIcon(symbol(QStringLiteral("arrow.clockwise"), ThemeColor::label));
    m_settings->setIcon(symbol(QStringLiteral("gear"), ThemeColor::label));
}

void DetailToolbar::snoozeClicked()
{
    // The mode is worked out again at the click and not taken from the look last drawn, which can
    // be up to a minute old. The action thus follows the model's present state, even if the icon
    // lags behind it.
    const SnoozeControlLook look = snoozeControlLook(m_model.isAlertSounding(), m_model.isSnoozed(m_server.id),
        m_model.snoozeRemainingText(m_server.id));
    switch (look.mode) {
    case SnoozeControlMode::sounding: m_model.stopAlertSound(); break;
    case SnoozeControlMode::snoozed: m_model.unsnooze(m_server.id); break;
    case SnoozeControlMode::idle: m_model.snooze(m_server.id, SnoozeDuration::minutes15); break;
    }
    refresh();
}

void DetailToolbar::rebuildSnoozeMenu()
{
    // clear() also deletes the entries the menu owns, and their connections with them, so repeated
    // rebuilding does not pile up handlers.
    m_snoozeMenu->clear();
    const QUuid id = m_server.id;
    // Asked once and used for both the Unsnooze entry and the section title, so that the two
    // agree.
    const bool snoozed = m_model.isSnoozed(id);
    if (m_model.isAlertSounding()) {
        connect(m_snoozeMenu->addAction(symbol(QStringLiteral("speaker.slash"), ThemeColor::label), QStringLiteral("Silence Alert")),
            &QAction::triggered, this, [this] { m_model.stopAlertSound(); });
        m_snoozeMenu->addSeparator();
    }
    if (snoozed) {
        // This entry only informs, hence disabled; it is left out when there is no remaining time
        // to tell.
        if (const std::optional<QString> text = snoozedForText(m_model.snoozeRemainingText(id)))
            m_snoozeMenu->addAction(*text)->setEnabled(false);
        connect(m_snoozeMenu->addAction(symbol(QStringLiteral("bell"), ThemeColor::label), QStringLiteral("Unsnooze")),
            &QAction::triggered, this, [this, id] { m_model.unsnooze(id); });
        m_snoozeMenu->addSeparator();
    }
    m_snoozeMenu->addSection(snoozeSectionTitle(snoozed));
    for (SnoozeDuration duration : allSnoozeDurations())
        connect(m_snoozeMenu->addAction(snoozeDurationLabel(duration)), &QAction::triggered, this,
            [this, id, duration] { m_model.snooze(id, duration); });
}

QStringList DetailToolbar::snoozeMenuTexts() const
{
    // Rebuilding first makes the texts current even if the menu has never been opened. It changes
    // the menu, which is why the const is cast away.
    const_cast<DetailToolbar*>(this)->rebuildSnoozeMenu();
    QStringList texts;
    // A section title is stored as the text of a separator action, so only a separator without
    // text becomes "-".
    for (const QAction* action : m_snoozeMenu->actions())
        texts.append(action->isSeparator() && action->text().isEmpty() ? QStringLiteral("-") : action->text());
    return texts;
}

void DetailToolbar::toggleAlertsPopup()
{
    // Visibility is checked as well as the pointer: a closed popup is deleted later, from the
    // event loop, and m_popup can still point to it until then.
    if (m_popup && m_popup->isVisible()) {
        m_popup->close();
        return;
    }
    auto* popup = new PopoverFrame(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("alertsPopup"));
    popup->setAccessibleName(QStringLiteral("Alert settings for ") + m_server.name);
    m_panel = new ServerAlertsPanel(m_model, m_server.id, 110, popup);
    popup->setContent(m_panel);
    // The popup is sized before it is placed, since placeAlertsPopup() reads its size. m_popup
    // must be set before that call too, or it returns without moving anything.
    popup->adjustSize();
    // It grows and shrinks as alerts are switched on and off in it: placed
    // again each time.
    popup->installEventFilter(this);
    m_popup = popup;
    placeAlertsPopup();
    popup->show();
}

void DetailToolbar::placeAlertsPopup()
{
    if (!m_popup)
        return;
    // The button's rectangle is turned into global coordinates, the ones a top-level window's
    // geometry and the screen's available area use.
    const QRect button(m_alerts->mapToGlobal(QPoint(0, 0)), m_alerts->size());
    QScreen* screen = m_alerts->screen();
    m_popup->move(popoverTopLeft(m_popup->size(), button, window()->geometry(),
        screen ? screen->availableGeometry() : QRect()));
}

bool DetailToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the popup is being destroyed its events still
    // pass here, and the pointer's cast to QFrame is no longer valid.
    if (event->type() == QEvent::Resize && watched == m_popup)
        placeAlertsPopup();
    return QWidget::eventFilter(watched, event);
}

void DetailToolbar::openEditor()
{
    if (!m_makeEditor)
        return;
    // The maker gets the copy last taken by refresh(). A missing maker or a null dialog ends the
    // call with nothing opened.
    QDialog* editor = m_makeEditor(m_server, window());
    if (!editor)
        return;
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    m_editor = editor;
    // open() returns at once, unlike exec(), so the code after the click does not wait for the
    // dialog to be closed.
    editor->open();
}

void DetailToolbar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh(); // the symbols take the new look's colours
}
