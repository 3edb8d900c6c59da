/*
 * Builds the two switches, the status rows and the check button, and keeps them in step with
 * m_state, the view model. A click on a switch goes through setAutomaticOption to the updater and
 * then to m_state, whose changed signal brings it back to refresh. The updater's own news takes
 * the same way through m_state, so refresh is the one place that writes state into the widgets.
 * Colours are kept apart in applyColors, which follows the theme.
 */
#include "ui/shell/UpdatesPaneBody.h"

#include "ui/shell/LabelColor.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/UpdateMessages.h"
#include "update/BuildInfo.h"
#include "update/Updater.h"
#include "ui/shell/PlainText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Headers and the footer sit this far inside the cards' drawn edge.
constexpr int textInset = 4;

QLabel* sectionHeader(const QString& text)
{
    auto* header = plain_text::label(text);
    header->setFont(textFont(TextStyle::subheadline, QFont::DemiBold));
    // The cards draw their edge inside the shadow margin, so the text starts at that margin plus
    // textInset, 4 pixels inside the visible edge.
    header->setContentsMargins(panelShadowMargins().left() + textInset, 0, 0, 0);
    return header;
}

// A labelled row of the Status section: the name leading, the value trailing.
QHBoxLayout* statusRow(const QString& name, QLabel* value)
{
    // The row and its labels have no parent yet. They get one when the caller adds the row to a
    // card's layout, and the card then owns them.
    auto* row = new QHBoxLayout;
    auto* label = plain_text::label(name);
    label->setFont(textFont(TextStyle::body));
    value->setFont(textFont(TextStyle::body));
    // Lets the user select and copy the value, such as the version for a problem report.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label);
    row->addStretch();
    row->addWidget(value);
    return row;
}

} // namespace

QString UpdatesPaneBody::versionLine(const std::optional<QString>& shortVersion, const std::optional<QString>& build)
{
    // An empty string counts as missing, like no value at all: version "1.2" without a build reads
    // "1.2 (—)", and with neither the line is "— (—)".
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
    , m_downloadsReason(plain_text::label())
    , m_footer(plain_text::label(update_messages::footer(updater.feedUrl())))
    , m_version(plain_text::label(versionLine(build_info::version(), build_info::buildNumber())))
    , m_lastCheck(plain_text::label())
    , m_checkNow(new QPushButton(QStringLiteral("Check for Updates Now")))
{
    m_checks->setObjectName(QStringLiteral("automaticChecksToggle"));
    m_downloads->setObjectName(QStringLiteral("automaticDownloadsToggle"));
    m_footer->setObjectName(QStringLiteral("updatesFooter"));
    m_version->setObjectName(QStringLiteral("currentVersion"));
    m_lastCheck->setObjectName(QStringLiteral("lastChecked"));
    m_checkNow->setObjectName(QStringLiteral("checkForUpdatesNow"));

    auto* updatesCard = new PanelWidget;
    auto* updatesRows = new QVBoxLayout(updatesCard);
    updatesRows->setSpacing(10);
    m_checks->setFont(textFont(TextStyle::body));
    m_downloads->setFont(textFont(TextStyle::body));
    updatesRows->addWidget(m_checks);
    updatesRows->addWidget(new Divider);
    updatesRows->addWidget(m_downloads);
    m_downloadsReason->setObjectName(QStringLiteral("automaticDownloadsReason"));
    m_downloadsReason->setTextFormat(Qt::PlainText);
    m_downloadsReason->setFont(textFont(TextStyle::caption));
    m_downloadsReason->setWordWrap(true);
    updatesRows->addWidget(m_downloadsReason);
    m_footer->setFont(textFont(TextStyle::caption2));
    m_footer->setWordWrap(true);
    const QMargins shadow = panelShadowMargins();
    // Same inset as the section headers, here on both sides because the footer wraps and its right
    // edge shows as well.
    m_footer->setContentsMargins(shadow.left() + textInset, 0, shadow.right() + textInset, 0);

    auto* statusCard = new PanelWidget;
    auto* statusRows = new QVBoxLayout(statusCard);
    statusRows->setSpacing(10);
    statusRows->addLayout(statusRow(QStringLiteral("Current version"), m_version));
    statusRows->addWidget(new Divider);
    statusRows->addLayout(statusRow(QStringLiteral("Last checked"), m_lastCheck));

    auto* buttonRow = new QHBoxLayout;
    // The button's trailing edge meets the cards' drawn one, not their shadow's.
    buttonRow->setContentsMargins(0, 4, shadow.right(), 0);
    buttonRow->addStretch();
    buttonRow->addWidget(m_checkNow);

    QLabel* updatesHeader = sectionHeader(QStringLiteral("Updates"));
    QLabel* statusHeader = sectionHeader(QStringLiteral("Status"));
    // The labels applyColors paints in the secondary colour. The list must be filled before the
    // first applyColors below, and a new secondary label has to be added here to follow the theme.
    m_secondary = { updatesHeader, statusHeader, m_version, m_lastCheck, m_downloadsReason };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(updatesHeader);
    column->addWidget(updatesCard);
    column->addWidget(m_footer);
    column->addSpacing(12);
    column->addWidget(statusHeader);
    column->addWidget(statusCard);
    column->addLayout(buttonRow);

    // Connected before the first refresh, which is harmless because refresh blocks the switches'
    // signals while it sets them.
    connect(m_checks, &QCheckBox::toggled, this, [this](bool on) { setAutomaticOption(on, AutomaticOption::checks); });
    connect(m_downloads, &QCheckBox::toggled, this, [this](bool on) { setAutomaticOption(on, AutomaticOption::downloads); });
    connect(m_checkNow, &QPushButton::clicked, &m_state, &UpdatesPaneViewModel::checkForUpdates);
    connect(&m_state, &UpdatesPaneViewModel::changed, this, &UpdatesPaneBody::refresh);
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, &UpdatesPaneBody::applyColors);
    // The reason and last-check labels were created empty and changed has not been emitted yet, so
    // the first state has to be fetched by hand.
    refresh();
    applyColors();
}

void UpdatesPaneBody::setAutomaticOption(bool on, AutomaticOption which)
{
    // The updater is set first, then the view model, which does not write to the updater itself.
    // Unticking the checks switch, for example, stores false in both; changed then runs refresh,
    // which disables the downloads switch but leaves its tick as it was.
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
    // Without the blockers setChecked would emit toggled, and a mere redraw would write the
    // options to the updater again through setAutomaticOption.
    const QSignalBlocker checksBlocker(m_checks);
    const QSignalBlocker downloadsBlocker(m_downloads);
    m_checks->setChecked(m_state.automaticChecks());
    m_downloads->setChecked(m_state.automaticDownloads());
    // Depends on the checks switch too, so this has to be worked out anew each time that one
    // changes, not only when the pane opens.
    m_downloads->setEnabled(
        UpdatesPaneViewModel::automaticDownloadsEnabled(m_state.automaticChecks(), m_state.installsInPlace()));
    const std::optional<QString> reason =
        UpdatesPaneViewModel::automaticDownloadsUnavailableReason(m_state.installsInPlace());
    // Where updates install in place there is no reason: the label is emptied and hidden, so it
    // takes no room under the switch.
    m_downloadsReason->setText(reason.value_or(QString()));
    m_downloadsReason->setVisible(reason.has_value());
    m_lastCheck->setText(m_state.lastCheckLine());
    // Follows canCheckForUpdatesChanged through the view model, so the button is disabled for as
    // long as the updater reports that it cannot start a check.
    m_checkNow->setEnabled(m_state.canCheckForUpdates());
}

void UpdatesPaneBody::applyColors()
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    for (QLabel* label : m_secondary)
        setLabelColor(label, theme.color(ThemeColor::secondaryLabel));
    // The footer is one step fainter than the other labels, which is why it is not in m_secondary.
    setLabelColor(m_footer, theme.color(ThemeColor::tertiaryLabel));
}
