/*
 * Shows the general settings and writes each change straight to the model. User actions go through
 * edit, which stores a changed copy of the settings; the model's signals come back through follow,
 * which updates the controls with their signals blocked, so the two directions do not trigger each
 * other. The interval field and the login switch need more than that: the field is parsed and
 * shown again in its stored form, and the switch first changes the autostart entry and then stores
 * what actually holds.
 */
#include "ui/settings/GeneralPane.h"

#include "app/AppViewModel.h"
#include "ui/settings/CopyableSnippet.h"
#include "ui/settings/GeneralPaneRules.h"
#include "ui/shell/AutostartEntry.h"
#include "ui/shell/SpokenResult.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QWidget* snippetBlock(const QString& instruction, CopyableSnippet* snippet)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new ThemedLabel(instruction, ThemeColor::secondaryLabel, TextStyle::caption));
    column->addWidget(snippet);
    return block;
}

} // namespace

GeneralPane::GeneralPane(AppViewModel& model, QWidget* parent)
    : SettingsPane(QStringLiteral("gearshape.fill"), QStringLiteral("General"),
          QStringLiteral("Launch behaviour, polling cadence and notifications."), parent)
    , m_model(model)
    , m_launchAtLogin(new QCheckBox(QStringLiteral("Launch at login")))
    , m_launchError(new ThemedLabel(QString(), ThemeColor::red, TextStyle::caption2))
    , m_runInBackground(new QCheckBox(QStringLiteral("Run in background when the window is closed")))
    , m_showMenuBarIcon(new QCheckBox(QStringLiteral("Show menu bar icon")))
    , m_interval(new QLineEdit)
    , m_applyToAll(new QPushButton(QStringLiteral("Apply to all servers")))
    , m_notifications(new QCheckBox(QStringLiteral("Show alert notifications")))
    , m_sound(new QCheckBox(QStringLiteral("Play sound on critical alerts")))
{
    setObjectName(QStringLiteral("generalPane"));
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLogin"));
    m_launchError->setObjectName(QStringLiteral("launchError"));
    m_launchError->setWordWrap(true);
    // Stays hidden until setLaunchAtLogin has a failure to show.
    m_launchError->hide();
    m_runInBackground->setObjectName(QStringLiteral("runInBackground"));
    m_showMenuBarIcon->setObjectName(QStringLiteral("showMenuBarIcon"));
    m_notifications->setObjectName(QStringLiteral("notificationsEnabled"));
    m_sound->setObjectName(QStringLiteral("soundAlertsEnabled"));

    SettingsSection* launch = addSection(QStringLiteral("Launch"));
    launch->addItem(m_launchAtLogin);
    launch->addItem(m_launchError);
    launch->addItem(m_runInBackground);
    launch->addItem(m_showMenuBarIcon);

    m_interval->setObjectName(QStringLiteral("pollInterval"));
    m_interval->setFixedWidth(56);
    m_interval->setAlignment(Qt::AlignRight);
    // Its row's title names the field's holder, not the field.
    m_interval->setAccessibleName(QStringLiteral("Default poll interval in seconds"));
    auto* field = new QWidget;
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->setSpacing(6);
    fieldRow->addWidget(m_interval);
    fieldRow->addWidget(new ThemedLabel(QStringLiteral("seconds"), ThemeColor::secondaryLabel));
    m_applyToAll->setObjectName(QStringLiteral("applyToAllServers"));
    auto* applyRow = new QWidget;
    auto* applyLayout = new QHBoxLayout(applyRow);
    applyLayout->setContentsMargins(0, 0, 0, 0);
    applyLayout->addStretch(1);
    applyLayout->addWidget(m_applyToAll);
    SettingsSection* polling = addSection(QStringLiteral("Polling"));
    polling->addItem(new LabeledRow(QStringLiteral("Default poll interval"),
        QStringLiteral("Minimum 1 s. Values below 30 s generate many SSH connections."), field));
    polling->addItem(applyRow);

    SettingsSection* notifications = addSection(QStringLiteral("Notifications"));
    notifications->addItem(m_notifications);
    notifications->addItem(m_sound);

    SettingsSection* ssh = addSection(QStringLiteral("SSH authentication"), sshAgentHelp::footer);
    auto* help = new QWidget;
    help->setObjectName(QStringLiteral("sshAuthenticationHelp"));
    auto* blocks = new QVBoxLayout(help);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(10);
    // The order counts: the blocks below pair each snippet with its instruction by index, and
    // snippets() hands out the same order.
    m_snippets = { new CopyableSnippet(sshAgentHelp::addKeySnippet, sshAgentHelp::addKeyCopyName),
        new CopyableSnippet(sshAgentHelp::configSnippet, sshAgentHelp::configCopyName) };
    blocks->addWidget(snippetBlock(sshAgentHelp::addKeyInstruction, m_snippets[0]));
    blocks->addWidget(snippetBlock(sshAgentHelp::configInstruction, m_snippets[1]));
    ssh->addItem(help);
    finish();

    connect(m_launchAtLogin, &QCheckBox::toggled, this, &GeneralPane::setLaunchAtLogin);
    connect(m_runInBackground, &QCheckBox::toggled, this,
        [this](bool on) { edit([on](AppSettings& s) { s.runInBackground = on; }); });
    connect(m_showMenuBarIcon, &QCheckBox::toggled, this,
        [this](bool on) { edit([on](AppSettings& s) { s.showMenuBarIcon = on; }); });
    connect(m_notifications, &QCheckBox::toggled, this,
        [this](bool on) { edit([on](AppSettings& s) { s.notificationsEnabled = on; }); });
    connect(m_sound, &QCheckBox::toggled, this,
        [this](bool on) { edit([on](AppSettings& s) { s.soundAlertsEnabled = on; }); });
    connect(m_interval, &QLineEdit::editingFinished, this, &GeneralPane::commitInterval);
    // No value is passed, so text still being typed in the interval field plays no part until
    // commitInterval has stored it.
    connect(m_applyToAll, &QPushButton::clicked, this, [this] { m_model.applyGlobalPollingInterval(); });
    connect(&m_model, &AppViewModel::settingsChanged, this, &GeneralPane::follow);
    // The server list matters here because the apply button is enabled only while there is at
    // least one server.
    connect(&m_model, &AppViewModel::serversChanged, this, &GeneralPane::follow);
    // The handlers are already connected at this point. follow blocks each box's signals while
    // setting it, so showing the stored values neither writes settings nor touches the autostart
    // entry.
    follow();
    showInterval();
}

// A private template defined in this source file, so only code in this file can instantiate it.
// The change is made on a copy of the current settings, which leaves the fields it does not
// mention as they are.
template <typename Edit>
void GeneralPane::edit(Edit change)
{
    AppSettings settings = m_model.settings();
    change(settings);
    m_model.setSettings(settings);
}

void GeneralPane::follow()
{
    const AppSettings& s = m_model.settings();
    const auto show = [](QCheckBox* box, bool on) {
        if (box->isChecked() == on)
            return;
        // For the login switch this matters most: an unblocked setChecked would run
        // setLaunchAtLogin and rewrite the autostart entry merely because the settings were shown.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    };
    show(m_launchAtLogin, s.launchAtLogin);
    show(m_runInBackground, s.runInBackground);
    show(m_showMenuBarIcon, s.showMenuBarIcon);
    show(m_notifications, s.notificationsEnabled);
    show(m_sound, s.soundAlertsEnabled);
    m_applyToAll->setEnabled(!m_model.servers().isEmpty());
    // Not while the user types in it.
    if (!m_interval->hasFocus())
        showInterval();
}

void GeneralPane::showInterval()
{
    const QString text = formatPollingInterval(m_model.settings().globalPollingInterval, locale());
    // setText moves the cursor to the end and clears the undo history, so an identical text is
    // left alone.
    if (m_interval->text() != text)
        m_interval->setText(text);
}

void GeneralPane::commitInterval()
{
    // The text is read with the same locale that formats it, so the decimal separator the field
    // displays is also the one it accepts. Without a parsed value the settings are not touched.
    if (const std::optional<double> seconds = parsePollingInterval(m_interval->text(), locale()))
        edit([value = *seconds](AppSettings& s) { s.globalPollingInterval = value; });
    // Refused input goes back to the stored value; a raised one shows as raised.
    showInterval();
}

void GeneralPane::setLaunchAtLogin(bool on)
{
    SpokenResult::sayIn(m_launchError, {}); // the same failure again is told again
    // The autostart entry is changed before the setting, so that the setting can record the
    // outcome rather than the wish.
    const std::optional<QString> error = on ? autostart::enable() : autostart::disable();
    m_launchError->setVisible(error.has_value());
    m_launchError->setText(error.value_or(QString()));
    SpokenResult::sayIn(m_launchError, error.value_or(QString()));
    // A failed switch-on stays off; a failed removal leaves the entry and the switch on.
    const bool launches = error ? !on : on;
    edit([launches](AppSettings& s) { s.launchAtLogin = launches; });
    // After a failure the box still shows the requested state while the stored value may not have
    // changed at all. Calling follow directly sets the box back without relying on a signal from
    // the model, and its blocker prevents this method from being entered again.
    follow();
}

void GeneralPane::changeEvent(QEvent* event)
{
    SettingsPane::changeEvent(event);
    // The stored number is unchanged but its written form depends on the locale, so the field is
    // formatted anew. This happens even while it has focus and replaces text not yet committed.
    if (event->type() == QEvent::LocaleChange)
        showInterval();
}
