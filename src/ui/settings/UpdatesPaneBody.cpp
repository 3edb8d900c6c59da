/*
 * Lays out the update form and keeps its controls in step with the view model in m_state. A switch
 * the user flips goes through setAutomaticOption() to the updater and then to m_state. Whenever
 * m_state emits changed, refresh() writes the switches, the reason, the last check and the
 * button's enabled state again from it. The version and the footer are set once, in the
 * constructor.
 */
#include "ui/settings/UpdatesPaneBody.h"

#include "ui/settings/SettingsScaffold.h"
#include "ui/shell/UpdateMessages.h"
#include "update/BuildInfo.h"
#include "update/Updater.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A row of the Status section: the name leading, the value trailing.
LabeledRow* statusRow(const QString& name, QLabel* value)
{
    // Lets the user select the value with the mouse, for example to copy the version.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return new LabeledRow(name, std::nullopt, value);
}

} // namespace

QString UpdatesPaneBody::versionLine(const std::optional<QString>& shortVersion, const std::optional<QString>& build)
{
    // A missing part and an empty one look the same. Version "0.1.0" without a build gives "0.1.0
    // (—)", and with neither the line is "— (—)".
    const auto shown = [](const std::optional<QString>& value) {
        return value && !value->isEmpty() ? *value : QStringLiteral("—");
    };
    return shown(shortVersion) + QStringLiteral(" (") + shown(build) + QLatin1Char(')');
}

UpdatesPaneBody::UpdatesPaneBody(Updater& updater, QWidget* parent)
    : QWidget(parent)
    , m_state(updater)
    , m_checks(new QCheckBox(QStringLiteral("Automatically check for updates")))
    , m_downloads(new QCheckBox(QStringLiteral("Automatically download updates")))
    , m_downloadsReason(new ThemedLabel(QString(), ThemeColor::secondaryLabel, TextStyle::caption))
    , m_version(new ThemedLabel(versionLine(build_info::version(), build_info::buildNumber()), ThemeColor::secondaryLabel))
    , m_lastCheck(new ThemedLabel(QString(), ThemeColor::secondaryLabel))
    , m_checkNow(new QPushButton(QStringLiteral("Check for Updates Now")))
{
    m_checks->setObjectName(QStringLiteral("automaticChecksToggle"));
    m_downloads->setObjectName(QStringLiteral("automaticDownloadsToggle"));
    m_downloadsReason->setObjectName(QStringLiteral("automaticDownloadsReason"));
    m_downloadsReason->setWordWrap(true);
    m_version->setObjectName(QStringLiteral("currentVersion"));
    m_lastCheck->setObjectName(QStringLiteral("lastChecked"));
    m_checkNow->setObjectName(QStringLiteral("checkForUpdatesNow"));

    auto* updates = new SettingsSection(QStringLiteral("Updates"), update_messages::footer(updater.feedUrl()));
    updates->addItem(m_checks);
    updates->addItem(m_downloads);
    updates->addItem(m_downloadsReason);
    // The section makes the footer label from the text given above, so the pointer can be taken
    // only once the section exists.
    m_footer = updates->footer();
    m_footer->setObjectName(QStringLiteral("updatesFooter"));

    auto* status = new SettingsSection(QStringLiteral("Status"));
    status->addItem(statusRow(QStringLiteral("Current version"), m_version));
    status->addItem(statusRow(QStringLiteral("Last checked"), m_lastCheck));

    // 4 above the button, which stands at the trailing edge.
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 4, 0, 0);
    buttonRow->addStretch();
    buttonRow->addWidget(m_checkNow);

    // Installed on the body, this layout makes it the parent of both sections and of the button in
    // the nested row.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(updates);
    column->addWidget(status);
    column->addLayout(buttonRow);

    // toggled fires for changes made in code as well as by the user, so code that sets a switch
    // from the state has to block its signals, as refresh() does.
    connect(m_checks, &QCheckBox::toggled, this, [this](bool on) { setAutomaticOption(on, AutomaticOption::checks); });
    connect(m_downloads, &QCheckBox::toggled, this, [this](bool on) { setAutomaticOption(on, AutomaticOption::downloads); });
    connect(m_checkNow, &QPushButton::clicked, &m_state, &UpdatesPaneViewModel::checkForUpdates);
    connect(&m_state, &UpdatesPaneViewModel::changed, this, &UpdatesPaneBody::refresh);
    // Fills the controls for the first time. The switches are already connected, but the blockers
    // in refresh() keep these first values from being written to the updater.
    refresh();
}

void UpdatesPaneBody::setAutomaticOption(bool on, AutomaticOption which)
{
    // The order matters: the updater gets the new value before m_state does, so whatever runs in
    // response to the state's change comes after the updater has been told.
    Updater& updater = m_state.updater();
    if (which == AutomaticOption::checks) {
        updater.setAutomaticallyChecksForUpdates(on);
        m_state.setAutomaticChecks(on);
    } else {
        updater.setAutomaticallyDownloadsUpdates(on);
        m_state.setAutomaticDownloads(on);
    }
}

void UpdatesPaneBody::refresh()
{
    // Both blockers last until the function returns. Without them a setChecked() that alters a
    // switch would emit toggled, enter setAutomaticOption() and write the shown value back to the
    // updater as if the user had chosen it.
    const QSignalBlocker checksBlocker(m_checks);
    const QSignalBlocker downloadsBlocker(m_downloads);
    m_checks->setChecked(m_state.automaticChecks());
    m_downloads->setChecked(m_state.automaticDownloads());
    m_downloads->setEnabled(
        UpdatesPaneViewModel::automaticDownloadsEnabled(m_state.automaticChecks(), m_state.installsInPlace()));
    const std::optional<QString> reason =
        UpdatesPaneViewModel::automaticDownloadsUnavailableReason(m_state.installsInPlace());
    // Text and visibility are both written on every pass, so a reason that no longer applies
    // leaves neither old words nor an empty line behind.
    m_downloadsReason->setText(reason.value_or(QString()));
    m_downloadsReason->setVisible(reason.has_value());
    m_lastCheck->setText(m_state.lastCheckLine());
    m_checkNow->setEnabled(m_state.canCheckForUpdates());
}
