/*
 * Shows the daemon's state for one server as at most one of several panels, with an activity log
 * and a note below, and starts daemon actions from its buttons. The constructor builds the panels
 * once; refresh then decides what is visible and enabled, from the model's status and the server's
 * action session. Clicks go to the session, whose changed signal leads back to refresh, where the
 * outcome is shown. Upgrade and removal first pass through a confirmation box. State held here
 * includes whether a sync result is awaited and whether the present server's outcomes have been
 * spoken.
 */
#include "ui/detail/DaemonSection.h"

#include "app/AppViewModel.h"
#include "ui/shell/BusyIndicator.h"
#include "ui/dashboard/DashboardBanners.h"
#include "ui/detail/DaemonActionSession.h"
#include "ui/detail/DaemonTexts.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/shell/Icons.h"
#include "ui/shell/MessageBoxLook.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/PlainText.h"
#include "ui/shell/SpokenResult.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// The window title of the daemon's confirmations.
const QString confirmationWindowTitle = QStringLiteral("Tarnel Daemon");

// Empty when the model has no entry for the server, so the functions that choose the panel and the
// texts can tell that case from a known status.
std::optional<DalvernStatus> statusOf(const AppViewModel& model, const QUuid& id)
{
    const auto it = model.daemonStatus().constFind(id);
    return it == model.daemonStatus().constEnd() ? std::nullopt : std::optional(*it);
}

// Makes one of the equal buttons under the active panel's status. The expanding width lets the
// three share the row, and the icon is coloured once, with the theme in force at creation. Red
// doubles as the sign of a destructive action.
QPushButton* actionButton(const QString& symbol, const QString& title, ThemeColor color, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setIcon(icons::icon(symbol, TarnelThemeRoot::current().color(color)));
    button->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (color == ThemeColor::red)
        setButtonDestructive(button);
    return button;
}

QWidget* chip(const QString& symbol, const QString& label, QWidget* parent)
{
    auto* chip = new CapsuleBanner(ThemeColor::accent, parent);
    // Fixed in both directions, so the capsule keeps to its text and does not stretch with the
    // row.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(5);
    layout->addWidget(new SymbolView(symbol, 9, ThemeColor::accent, chip));
    QFont font = textFont(TextStyle::caption2, QFont::Medium);
    layout->addWidget(new DetailLabel(label, font, ThemeColor::secondaryLabel, chip));
    return chip;
}

} // namespace

// Builds all panels, whatever the present status, and leaves the choice to refresh. That call has
// to stay last, since it touches widgets which buildSetUp, buildActive and buildLog create. Hidden
// panels take no room in the layout, so the shown one moves up to the top.
DaemonSection::DaemonSection(AppViewModel& model, const Server& server, QWidget* parent)
    : PanelWidget(parent)
    , m_model(model)
    , m_server(server)
{
    setObjectName(QStringLiteral("daemonSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    m_checking = new QWidget(this);
    m_checking->setObjectName(QStringLiteral("daemonChecking"));
    auto* checking = new QHBoxLayout(m_checking);
    checking->setSpacing(12);
    checking->addWidget(new BusyIndicator(10, m_checking));
    checking->addWidget(new DetailLabel(QStringLiteral("Checking for Tarnel daemon..."), textFont(TextStyle::callout),
        ThemeColor::secondaryLabel, m_checking));
    checking->addStretch();
    layout->addWidget(m_checking);

    m_checkFailed = new QWidget(this);
    m_checkFailed->setObjectName(QStringLiteral("daemonCheckFailed"));
    auto* failed = new QHBoxLayout(m_checkFailed);
    failed->setSpacing(12);
    failed->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 14, ThemeColor::orange, m_checkFailed));
    failed->addWidget(new DetailLabel(QStringLiteral("Couldn't check for the Tarnel daemon"), textFont(TextStyle::callout),
        ThemeColor::secondaryLabel, m_checkFailed));
    failed->addStretch();
    m_checkAgain = new QPushButton(QStringLiteral("Check Again"), m_checkFailed);
    failed->addWidget(m_checkAgain);
    // The session and the server are looked up at the click, so the handler follows a later
    // setServer.
    connect(m_checkAgain, &QPushButton::clicked, this,
        [this] { DaemonActionSession::of(m_model, m_server.id).detect(m_server); });
    layout->addWidget(m_checkFailed);

    m_setUp = buildSetUp();
    layout->addWidget(m_setUp);
    m_active = buildActive();
    layout->addWidget(m_active);
    m_log = buildLog();
    layout->addWidget(m_log);
    // The owner's name and the lock note come from the server.
    m_note = new DetailLabel(QString(), textFont(TextStyle::callout), ThemeColor::secondaryLabel, this);
    m_note->setObjectName(QStringLiteral("daemonStatusNote"));
    // Left to guess the format, a label would render text that looks like markup instead of
    // showing it as written.
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);

    const DaemonActionSession& session = DaemonActionSession::of(model, server.id);
    connect(&session, &DaemonActionSession::changed, this, &DaemonSection::refresh);
    connect(&model, &AppViewModel::daemonStatusChanged, this, &DaemonSection::refresh);
    refresh();
}

// Builds the panel offered when there is no daemon to show. Only the button and the error line are
// kept as members, because refresh changes nothing else in it.
QWidget* DaemonSection::buildSetUp()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("daemonSetUp"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 24, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new SymbolBadge(QStringLiteral("chart.bar.doc.horizontal"), 56, 24, ThemeColor::accent, 0.12, panel), 0,
        Qt::AlignHCenter);
    layout->addWidget(new DetailLabel(QStringLiteral("Continuous Monitoring"), textFont(TextStyle::title3, QFont::DemiBold),
                          ThemeColor::label, panel),
        0, Qt::AlignHCenter);
    auto* intro = new DetailLabel(QStringLiteral("Install a lightweight agent on this server to collect metrics around "
                                                 "the clock — even when Tarnel isn't running."),
        textFont(TextStyle::callout), ThemeColor::secondaryLabel, panel);
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignHCenter);
    // The same 340 goes into the height below; if one changes without the other, the text is cut
    // off or leaves a gap.
    intro->setFixedWidth(340);
    // A centred label gets no height for its width from the layout: ask for it.
    intro->setMinimumHeight(intro->heightForWidth(340));
    layout->addWidget(intro, 0, Qt::AlignHCenter);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(16);
    // This stretch and the one after the chips share the spare width, which centres them.
    chips->addStretch();
    chips->addWidget(chip(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("24/7 Collection"), panel));
    chips->addWidget(chip(QStringLiteral("person.2"), QStringLiteral("Team Access"), panel));
    chips->addWidget(chip(QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("Full History"), panel));
    chips->addStretch();
    layout->addLayout(chips);
    layout->addSpacing(8);
    layout->addWidget(new Divider(panel));
    m_setUpButton = new QPushButton(QStringLiteral("Set Up Tarnel Daemon"), panel);
    m_setUpButton->setObjectName(QStringLiteral("setUpDaemon"));
    setButtonProminent(m_setUpButton);
    m_setUpButton->setIcon(icons::icon(QStringLiteral("arrow.down.circle"), TarnelThemeRoot::current().color(ThemeColor::onAccent)));
    m_setUpButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_setUpButton->setMinimumHeight(32); // its label stands 8 clear above and below
    auto* controls = new QVBoxLayout;
    controls->setContentsMargins(20, 20, 20, 20);
    controls->setSpacing(8);
    controls->addWidget(m_setUpButton);
    m_setUpError = new SymbolText(QStringLiteral("exclamationmark.triangle"), ThemeColor::red, panel);
    controls->addWidget(m_setUpError);
    layout->addLayout(controls);
    // Set-up starts at once, without a confirmation. A failure comes back through the session's
    // error and appears in the line under the button.
    connect(m_setUpButton, &QPushButton::clicked, this,
        [this] { DaemonActionSession::of(m_model, m_server.id).start(setUpDaemonOperation(m_server)); });
    return panel;
}

// Builds the panel for an installed daemon, from top to bottom: status and version, the action
// buttons, the error, the installer's warnings, and the row for the busy sign and sync result.
// Texts start empty, and refresh fills them before the constructor ends.
QWidget* DaemonSection::buildActive()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("daemonActive"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* status = new QHBoxLayout;
    status->setContentsMargins(16, 16, 16, 16);
    status->setSpacing(12);
    status->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 24, ThemeColor::green, panel));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new DetailLabel(QStringLiteral("Tarnel Daemon Active"), textFont(TextStyle::body, QFont::DemiBold),
        ThemeColor::label, panel));
    m_lastCollected = new DetailLabel(QString(), textFont(TextStyle::caption), ThemeColor::secondaryLabel, panel);
    m_lastCollected->setObjectName(QStringLiteral("lastCollected"));
    titles->addWidget(m_lastCollected);
    m_newerNote = new DetailLabel(QString(), textFont(TextStyle::caption), ThemeColor::secondaryLabel, panel);
    m_newerNote->setObjectName(QStringLiteral("newerDaemonNote"));
    m_newerNote->setTextFormat(Qt::PlainText); // carries the server's version text
    m_newerNote->setVisible(false);
    titles->addWidget(m_newerNote);
    status->addLayout(titles);
    status->addStretch();
    // The version and its arrow sit in one capsule, kept at its natural size; refresh recolours
    // all of it together when an update is due.
    m_versionCapsule = new CapsuleBanner(ThemeColor::secondaryLabel, panel);
    m_versionCapsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* badge = new QHBoxLayout(m_versionCapsule);
    badge->setContentsMargins(8, 4, 8, 4);
    badge->setSpacing(4);
    m_version = new DetailLabel(QString(), monospacedFont(10, QFont::Medium), ThemeColor::secondaryLabel, m_versionCapsule);
    m_version->setObjectName(QStringLiteral("versionBadge"));
    badge->addWidget(m_version);
    m_versionArrow = new SymbolView(QStringLiteral("arrow.up.circle.fill"), 12, ThemeColor::orange, m_versionCapsule);
    badge->addWidget(m_versionArrow);
    status->addWidget(m_versionCapsule);
    layout->addLayout(status);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(14, 10, 14, 10);
    actions->setSpacing(8);
    m_sync = actionButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Sync History"), ThemeColor::label, panel);
    m_reinstall = actionButton(QStringLiteral("arrow.up.square"), QStringLiteral("Reinstall"), ThemeColor::label, panel);
    m_remove = actionButton(QStringLiteral("trash"), QStringLiteral("Remove"), ThemeColor::red, panel);
    actions->addWidget(m_sync);
    actions->addWidget(m_reinstall);
    actions->addWidget(m_remove);
    layout->addLayout(actions);
    connect(m_sync, &QPushButton::clicked, this, [this] {
        // start emits changed before it returns, so that refresh still sees the old flag; hence
        // the second refresh below. The flag cannot come too late: the session queues the end of
        // an action, so it stays busy until this handler has returned. A refused start leaves the
        // flag false, and another action's log is not read as a sync result.
        m_syncRequested = DaemonActionSession::of(m_model, m_server.id).start(syncDaemonHistoryOperation(m_server));
        m_syncResult->setText(QString());
        refresh();
    });
    // Reinstall and Remove only open a question here; the action starts from the box's answer.
    connect(m_reinstall, &QPushButton::clicked, this, &DaemonSection::confirmUpgrade);
    connect(m_remove, &QPushButton::clicked, this, &DaemonSection::confirmRemoval);

    m_errorRow = new QWidget(panel);
    auto* error = new QHBoxLayout(m_errorRow);
    error->setContentsMargins(16, 8, 16, 8);
    m_activeError = new SymbolText(QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::red, m_errorRow);
    m_activeError->setObjectName(QStringLiteral("activeError"));
    error->addWidget(m_activeError);
    layout->addWidget(m_errorRow);
    // The installer's warnings after a set-up or upgrade that succeeded.
    m_warningRow = new QWidget(panel);
    auto* warning = new QHBoxLayout(m_warningRow);
    warning->setContentsMargins(16, 8, 16, 8);
    warning->setSpacing(6);
    warning->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 12, ThemeColor::orange, m_warningRow),
        0, Qt::AlignTop);
    m_actionWarning = new DetailLabel(QString(), textFont(TextStyle::caption), ThemeColor::label, m_warningRow);
    m_actionWarning->setObjectName(QStringLiteral("actionWarning"));
    m_actionWarning->setWordWrap(true);
    warning->addWidget(m_actionWarning, 1);
    layout->addWidget(m_warningRow);
    // The busy indicator and then the sync's result share one row of a fixed
    // height, kept while empty, so the page does not jump.
    m_busyRow = new QWidget(panel);
    m_busyRow->setFixedHeight(28);
    QSizePolicy keepRoom = m_busyRow->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_busyRow->setSizePolicy(keepRoom);
    auto* busy = new QHBoxLayout(m_busyRow);
    busy->setContentsMargins(16, 4, 16, 4);
    m_busyIndicator = new BusyIndicator(10, m_busyRow);
    busy->addWidget(m_busyIndicator, 0, Qt::AlignHCenter);
    m_syncResult = new SymbolText(QStringLiteral("checkmark.circle.fill"), ThemeColor::green, m_busyRow);
    m_syncResult->setObjectName(QStringLiteral("syncResult"));
    busy->addWidget(m_syncResult);
    layout->addWidget(m_busyRow);
    return panel;
}

// Builds the log as a header button that opens and closes a read-only text. It starts closed.
// refresh shows or hides the whole block, while the button alone controls the text inside it, so a
// log the user opened stays open as lines arrive.
QWidget* DaemonSection::buildLog()
{
    auto* log = new QWidget(this);
    log->setObjectName(QStringLiteral("activityLog"));
    auto* layout = new QVBoxLayout(log);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new Divider(log));
    m_logToggle = new DisclosureButton(QStringLiteral("Activity Log"), log);
    m_logToggle->setCheckable(true);
    m_logToggle->setChecked(false);
    m_logToggle->setAutoRaise(true);
    m_logToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_logToggle->setIcon(icons::icon(QStringLiteral("text.alignleft"), TarnelThemeRoot::current().color(ThemeColor::secondaryLabel)));
    m_logToggle->setFont(textFont(TextStyle::caption2, QFont::Medium));
    m_logText = new QPlainTextEdit(log);
    m_logText->setReadOnly(true);
    // A longer log scrolls inside this height and does not push the page down.
    m_logText->setMaximumHeight(160);
    m_logText->setFont(monospacedFont(10));
    m_logText->setFrameShape(QFrame::NoFrame);
    // Hidden by hand to match the unchecked button: setting the button to the state it already has
    // emits no toggled signal, and the handler is not connected yet.
    m_logText->hide();
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(16, 8, 16, 8);
    inner->addWidget(m_logToggle, 0, Qt::AlignLeft);
    inner->addWidget(m_logText);
    layout->addLayout(inner);
    connect(m_logToggle, &QToolButton::toggled, m_logText, [this](bool shown) {
        m_logText->setVisible(shown);
        m_logToggle->setExpanded(shown);
    });
    return log;
}

void DaemonSection::setServer(const Server& server)
{
    // Another server's kept outcome must be taken in quietly once more. The same id with edited
    // details leaves the flag alone, so a new outcome is still spoken.
    if (server.id != m_server.id)
        m_resultsSaid = false;
    m_server = server;
    refresh();
}

// Computed afresh from the same two inputs that refresh uses, so it can be asked at any time
// without waiting for a refresh.
DaemonPanel DaemonSection::panel() const
{
    return daemonPanelFor(statusOf(m_model, m_server.id), DaemonActionSession::of(m_model, m_server.id).isDetecting());
}

// Sets the whole section from the model and the session. It runs on each change, down to a single
// log line, so repeated calls must be harmless: the parts that react to an event, the sync result
// and the spoken outcome, are guarded by flags. The order matters too: the focus spell begins
// before buttons are disabled and ends after they are enabled, and the visibility of panels and
// rows is settled before anything is spoken.
void DaemonSection::refresh()
{
    const DaemonActionSession& session = DaemonActionSession::of(m_model, m_server.id);
    const std::optional<DalvernStatus> status = statusOf(m_model, m_server.id);
    const DaemonPanel shown = daemonPanelFor(status, session.isDetecting());
    m_checking->setVisible(shown == DaemonPanel::checking);
    m_checkFailed->setVisible(shown == DaemonPanel::checkFailed);
    m_setUp->setVisible(shown == DaemonPanel::setUp);
    m_active->setVisible(shown == DaemonPanel::active);
    const std::optional<QString> note = daemonStatusNote(status);
    m_note->setVisible(note.has_value());
    if (note)
        m_note->setTextIfChanged(*note);
    const bool busy = session.isBusy();
    // Has to come before the lines that disable the buttons, since a disabled widget loses the
    // keyboard focus.
    if (busy)
        m_busyFocus.begin();
    // Depends on detection only; a running action does not block a new check.
    m_checkAgain->setEnabled(!session.isDetecting());
    m_setUpButton->setEnabled(!busy);
    m_sync->setEnabled(!busy);
    // A newer daemon is never offered a downgrade.
    m_reinstall->setEnabled(!busy && !daemonIsNewer(status));
    m_remove->setEnabled(!busy);
    const std::optional<QString>& error = session.error();
    // Both panels' error lines get the text, as the status may switch from one panel to the other
    // while the error stands. Only the line in the shown panel can be seen.
    m_setUpError->setVisible(error.has_value());
    m_errorRow->setVisible(error.has_value());
    if (error) {
        m_setUpError->setText(*error);
        m_activeError->setText(*error);
    }
    // Taken from the log, and only once the action has ended without an error: a running log is
    // incomplete, and after a failure the error line speaks instead.
    const std::optional<QString> warning = busy || error ? std::nullopt : actionWarningText(session.log());
    m_warningRow->setVisible(warning.has_value());
    if (warning)
        m_actionWarning->setTextIfChanged(*warning);
    if (m_syncRequested && !busy) {
        m_syncRequested = false;
        if (!error)
            m_syncResult->setText(syncResultText(session.log()));
    }
    // The next action of whatever kind clears an old sync result as it starts. After a removal or
    // upgrade the text therefore stays empty, because no flag was set.
    if (busy || error)
        m_syncResult->setText(QString());
    m_busyIndicator->setVisible(busy);
    m_syncResult->setVisible(!m_syncResult->text().isEmpty());
    // Asked relative to the row: plain visibility would be false while the row or the page is
    // hidden, and a hidden row could then never come back to show its result.
    m_busyRow->setVisible(busy || m_syncResult->isVisibleTo(m_busyRow));
    // An action's outcome shows where the user is: said there, once the
    // busy spell has given the focus back. What the section shows as it is
    // made for a server (an outcome kept from before) is not said again.
    const bool quietly = !std::exchange(m_resultsSaid, true);
    const auto sayShown = [this, quietly](QWidget* shown, const QString& text) {
        // Made once for each label and found again on later refreshes.
        if (!SpokenResult::of(shown))
            new SpokenResult(shown);
        SpokenResult* spoken = SpokenResult::of(shown);
        // Visibility is judged up to this section, so a label in a hidden panel or row passes an
        // empty text. This is what keeps an error held by both panels from being said twice.
        const QString said = shown->isVisibleTo(this) ? text : QString();
        quietly ? spoken->sayQuietly(said) : spoken->say(said);
    };
    sayShown(m_setUpError, error.value_or(QString()));
    sayShown(m_activeError, error.value_or(QString()));
    sayShown(m_actionWarning, warning.value_or(QString()));
    sayShown(m_syncResult, m_syncResult->text());
    // These labels belong to the active panel and are left as they were under the others. The
    // status is dereferenced below, so daemonPanelFor must answer active only when there is one.
    if (shown == DaemonPanel::active) {
        const QString version = installedDaemonVersion(status);
        m_version->setTextIfChanged(QStringLiteral("v") + version);
        // One answer drives the text colour, the arrow and the capsule's tint, so they cannot
        // disagree.
        const bool needsUpdate = daemonNeedsUpdate(status);
        m_version->setColor(needsUpdate ? ThemeColor::orange : ThemeColor::secondaryLabel);
        m_versionArrow->setVisible(needsUpdate);
        m_versionCapsule->setTint(needsUpdate ? ThemeColor::orange : ThemeColor::secondaryLabel, needsUpdate ? 0.1 : 0.08);
        const std::optional<QString> newer = newerDaemonNote(status);
        m_newerNote->setVisible(newer.has_value());
        if (newer)
            m_newerNote->setTextIfChanged(*newer);
        // The time comes from the model's clock and is read at this moment; the text moves on only
        // when refresh runs again.
        const std::optional<QString> last = lastCollectedText(status->lastCollection, m_model.clock().wallNow());
        m_lastCollected->setVisible(last.has_value());
        if (last)
            m_lastCollected->setTextIfChanged(*last);
    }
    // The session keeps its log across panels, but it is shown only under the two that can start
    // actions. While checking, or after a failed check, it is hidden and comes back with the
    // panel.
    const bool logShown = session.showsLog() && !session.log().isEmpty()
        && (shown == DaemonPanel::setUp || shown == DaemonPanel::active);
    m_log->setVisible(logShown);
    // Setting the text again would drop the user's selection and scroll position, and many
    // refreshes have nothing to do with the log.
    if (m_logText->toPlainText() != session.log())
        m_logText->setPlainText(session.log());
    // Last of all, when the buttons are enabled again and can take the focus.
    if (!busy)
        m_busyFocus.end();
}

// Asks before a reinstall or upgrade, in words chosen from the installed version. The box opens
// without blocking: this method returns at once, the answer arrives through buttonClicked, and the
// box deletes itself when closed.
void DaemonSection::confirmUpgrade()
{
    const UpgradeConfirmTexts texts = upgradeConfirmTexts(installedDaemonVersion(statusOf(m_model, m_server.id)));
    // The question is the box's headline; the window's title stays short, so
    // the window manager never cuts it.
    auto* box = new QMessageBox(QMessageBox::NoIcon, confirmationWindowTitle, texts.title, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("upgradeConfirmation"));
    plain_text::makePlain(box);
    plain_text::setInformativeText(box, texts.message);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = nullptr;
    // An empty title means there is nothing to confirm: the box then offers Cancel alone, and
    // confirm stays null, which the handler checks.
    if (!texts.buttonTitle.isEmpty())
        confirm = box->addButton(texts.buttonTitle, QMessageBox::AcceptRole);
    // Opened on Cancel: a Return or Space meant for the page runs nothing.
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    applyPlainMessageBoxLook(box, QStringLiteral("arrow.up.circle.fill"), ThemeColor::accent);
    // A copy, so the answer applies to the server the question was about even if setServer changes
    // the section meanwhile.
    const Server server = m_server;
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm, server](QAbstractButton* clicked) {
        if (confirm && clicked == confirm)
            DaemonActionSession::of(m_model, server.id).start(upgradeDaemonOperation(server));
    });
    m_confirmation = box;
    box->open();
}

// Asks how to remove the daemon, with two ways to go ahead and Cancel as the default. It opens and
// deletes itself like the upgrade box, and the button chosen decides whether the data on the
// server is kept.
void DaemonSection::confirmRemoval()
{
    const QString title = QStringLiteral("Remove Tarnel Daemon from this server?");
    auto* box = new QMessageBox(QMessageBox::NoIcon, confirmationWindowTitle, title, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("removalConfirmation"));
    plain_text::makePlain(box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The doubled ampersand shows as one; a single one would mark a keyboard shortcut.
    QPushButton* deleteData = box->addButton(QStringLiteral("Remove && Delete Data"), QMessageBox::DestructiveRole);
    setButtonDestructive(deleteData);
    QPushButton* keepData = box->addButton(QStringLiteral("Remove (Keep Data on Server)"), QMessageBox::AcceptRole);
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    applyPlainMessageBoxLook(box, QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::orange);
    const Server server = m_server;
    connect(box, &QMessageBox::buttonClicked, this, [this, deleteData, keepData, server](QAbstractButton* clicked) {
        // Cancel matches neither button and starts nothing. Otherwise the comparison itself is the
        // argument: true for the keep button, false for the delete button.
        if (clicked == deleteData || clicked == keepData)
            DaemonActionSession::of(m_model, server.id).start(removeDaemonOperation(server, clicked == keepData));
    });
    m_confirmation = box;
    box->open();
}
