/*
 * Builds the fleet's daemon status list from the model and keeps the upgrade controls, result and
 * log in step with the session. Model changes go through the coalescer to rebuild, which replaces
 * the whole list, but only if the facts it shows differ. Session changes go straight to
 * updateRunState, which alters the existing widgets and asks for a rebuild when the upgrade block
 * has to appear or go. A rebuild ends in updateRunState too, since buildList leaves the run's
 * texts and visibility unset.
 */
#include "ui/settings/DaemonPane.h"

#include "app/AppViewModel.h"
#include "ui/settings/DaemonPaneRules.h"
#include "ui/settings/DaemonUpgradeSession.h"
#include "ui/shell/BusyIndicator.h"
#include "ui/shell/ChangeCoalescer.h"
#include "ui/shell/DisclosureButton.h"
#include "ui/shell/ElidedLabel.h"
#include "ui/shell/Panels.h"
#include "ui/shell/SpokenResult.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Figures of one width, so counts line up.
QFont countFont()
{
    return monospacedFont(12, QFont::DemiBold);
}

} // namespace

StatusChip::StatusChip(const QString& label, qint64 count, ThemeColor color, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_count(count)
{
    setObjectName(QStringLiteral("statusChip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    auto* number = new ThemedLabel(QString::number(count), ThemeColor::label);
    number->setObjectName(QStringLiteral("chipCount"));
    number->setFont(countFont());
    auto* text = new ThemedLabel(label, ThemeColor::secondaryLabel, TextStyle::caption);
    text->setObjectName(QStringLiteral("chipLabel"));
    row->addWidget(new DotWidget(color), 0, Qt::AlignVCenter);
    row->addWidget(number);
    row->addWidget(text);
    // The chip keeps to the size its layout asks for; the stretch at the end of the chips' row
    // takes the spare width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn in by half a pixel, so a one-pixel outline along the shape stays inside the widget.
    // Half the height as radius gives round ends: a chip 25 high has a shape 24 high and a radius
    // of 12.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintGlassBackground(painter, roundedShape(shape, shape.height() / 2), TarnelThemeRoot::current());
}

DaemonPane::DaemonPane(AppViewModel& model, DaemonUpgradeSession& session, QWidget* parent)
    : SettingsPane(QStringLiteral("bolt.horizontal.fill"), QStringLiteral("Tarnel Daemon"),
          QStringLiteral("Server-side collector. Keeps history even when this computer is off."), parent)
    , m_model(model)
    , m_session(session)
    , m_changes(new ChangeCoalescer(this))
{
    setObjectName(QStringLiteral("daemonPane"));
    auto* version = new ThemedLabel(bundledDaemonVersionText(), ThemeColor::secondaryLabel);
    version->setObjectName(QStringLiteral("bundledVersion"));
    version->setFont(monospacedFont(textPixelSize(TextStyle::body)));
    addSection(QStringLiteral("Release"))->addItem(new LabeledRow(QStringLiteral("Bundled version"), std::nullopt, version));
    m_status = addSection(QStringLiteral("Server status"),
        QStringLiteral("Install, upgrade or inspect the daemon from each server's detail view."));
    finish();

    m_changes->watch(&m_model, &AppViewModel::serversChanged);
    m_changes->watch(&m_model, &AppViewModel::daemonStatusChanged);
    connect(m_changes, &ChangeCoalescer::changed, this, &DaemonPane::rebuild);
    connect(&m_session, &DaemonUpgradeSession::changed, this, &DaemonPane::updateRunState);
    // Built directly rather than through the coalescer: updateRunState uses the result and log
    // widgets without a null check, so they must exist before the first session signal.
    rebuild();
}

void DaemonPane::refresh()
{
    m_changes->flush();
}

QList<StatusChip*> DaemonPane::chips() const
{
    // Searched below the current list, not the pane, where a replaced list may still be waiting
    // for its deletion.
    return m_list ? m_list->findChildren<StatusChip*>() : QList<StatusChip*>();
}

QStringList DaemonPane::outdatedRowNames() const
{
    QStringList names;
    if (!m_list)
        return names;
    for (QLabel* label : m_list->findChildren<QLabel*>(QStringLiteral("outdatedName")))
        names.append(label->text());
    return names;
}

QStringList DaemonPane::shownFacts() const
{
    const QList<Server>& servers = m_model.servers();
    const QList<Server> outdated = m_model.serversNeedingDaemonUpdate();
    const DaemonCounters counters = daemonCounters(servers, m_model.daemonStatus(), outdated);
    // Whatever buildList reads from the model or session has to be in here, or a change to it
    // would leave the old list standing. Five servers with three daemons installed, one of them
    // outdated, give "5", "2", "1", "2" and "idle", then id, name and versions of the outdated
    // one. The run state counts because it can keep the upgrade block without any outdated server.
    QStringList facts { QString::number(servers.size()), QString::number(counters.upToDate),
        QString::number(counters.updateAvailable), QString::number(counters.notInstalled),
        m_session.isRunning() ? QStringLiteral("running") : QStringLiteral("idle") };
    for (const OutdatedDaemonRow& row : outdatedDaemonRows(outdated, m_model.daemonStatus()))
        facts << row.id.toString() << row.name << row.versions;
    return facts;
}

void DaemonPane::rebuild()
{
    // Built afresh only when what it shows changes: each new label and chip
    // reaches a screen reader as a new name, at every poll otherwise.
    QStringList facts = shownFacts();
    // The null check lets the first call through, when there is no list to keep.
    if (m_list && facts == m_shownFacts)
        return;
    m_shownFacts = std::move(facts);
    ++m_rebuilds;
    QWidget* list = buildList();
    if (m_list) {
        // Hidden at once, so the old and new lists are not on show together. Deletion waits for
        // the event loop, because a handler of one of the old widgets may still be on the stack.
        m_list->hide();
        m_list->deleteLater();
    }
    m_list = list;
    m_status->addItem(m_list);
    // The new result, progress and log widgets are still blank; this fills them from the session
    // and the model.
    updateRunState();
}

QWidget* DaemonPane::buildList()
{
    // These three belong to the list being replaced, and the new one may have no upgrade block.
    // Cleared first, they cannot point into the old list; the result and log pointers need no
    // clearing, as each build sets them.
    m_upgrade = nullptr;
    m_busy = nullptr;
    m_progressText = nullptr;
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("daemonStatusList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    const QList<Server>& servers = m_model.servers();
    if (servers.isEmpty()) {
        auto* empty = new ThemedLabel(QStringLiteral("Add a server to begin."), ThemeColor::secondaryLabel, TextStyle::caption);
        empty->setObjectName(QStringLiteral("daemonEmpty"));
        column->addWidget(empty);
    } else {
        const QList<Server> outdated = m_model.serversNeedingDaemonUpdate();
        const DaemonCounters counters = daemonCounters(servers, m_model.daemonStatus(), outdated);
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        chips->addWidget(new StatusChip(QStringLiteral("Up to date"), counters.upToDate, ThemeColor::green));
        chips->addWidget(new StatusChip(QStringLiteral("Update available"), counters.updateAvailable, ThemeColor::orange));
        chips->addWidget(new StatusChip(QStringLiteral("Not installed"), counters.notInstalled, ThemeColor::secondaryLabel));
        chips->addStretch(1);
        column->addLayout(chips);

        // A run can bring the last outdated server up to date before it ends; the second condition
        // keeps the button and progress in place until then.
        if (!outdated.isEmpty() || m_session.isRunning()) {
            column->addSpacing(2);
            column->addWidget(new Divider);
            column->addSpacing(2);
            for (const OutdatedDaemonRow& row : outdatedDaemonRows(outdated, m_model.daemonStatus())) {
                auto* line = new QHBoxLayout;
                line->setSpacing(8);
                auto* name = new ElidedLabel(row.name, ThemeColor::label);
                name->setObjectName(QStringLiteral("outdatedName"));
                line->addWidget(new DotWidget(ThemeColor::orange), 0, Qt::AlignVCenter);
                line->addWidget(name);
                if (!row.versions.isEmpty()) {
                    auto* versions = new ThemedLabel(row.versions, ThemeColor::tertiaryLabel, TextStyle::caption2);
                    versions->setObjectName(QStringLiteral("outdatedVersions"));
                    line->addWidget(versions);
                }
                line->addStretch(1);
                column->addLayout(line);
            }
            column->addSpacing(4);
            auto* actions = new QHBoxLayout;
            actions->setSpacing(8);
            m_upgrade = new QPushButton(upgradeAllButtonTitle());
            m_upgrade->setObjectName(QStringLiteral("upgradeAll"));
            m_upgrade->setFont(textFont(TextStyle::callout));
            setButtonProminent(m_upgrade);
            // The accent fill needs room around its title.
            m_upgrade->setMinimumWidth(m_upgrade->sizeHint().width() + 16);
            // The session refuses a start while a run is under way, so a surplus press changes
            // nothing.
            connect(m_upgrade, &QPushButton::clicked, this, [this] { m_session.start(); });
            m_busy = new BusyIndicator(14);
            m_progressText = new ThemedLabel(QString(), ThemeColor::secondaryLabel, TextStyle::caption);
            m_progressText->setObjectName(QStringLiteral("upgradeProgress"));
            actions->addWidget(m_upgrade);
            actions->addWidget(m_busy, 0, Qt::AlignVCenter);
            actions->addWidget(m_progressText);
            actions->addStretch(1);
            column->addLayout(actions);
        }
    }

    // The window's result and log, whatever the list shows now.
    m_result = new ThemedLabel(QString(), ThemeColor::secondaryLabel, TextStyle::caption);
    m_result->setObjectName(QStringLiteral("upgradeResult"));
    column->addWidget(m_result);
    m_logToggle = new DisclosureButton(QStringLiteral("Log"));
    m_logToggle->setObjectName(QStringLiteral("upgradeLogToggle"));
    m_logToggle->setFont(textFont(TextStyle::caption));
    m_logToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_logToggle->setAutoRaise(true);
    m_logView = new QPlainTextEdit;
    m_logView->setObjectName(QStringLiteral("upgradeLog"));
    m_logView->setReadOnly(true);
    m_logView->setFont(monospacedFont(10));
    m_logView->setMaximumHeight(120);
    connect(m_logToggle, &QToolButton::clicked, this, [this] {
        // The flag belongs to the pane, not to the list, so an opened log stays open across a
        // rebuild.
        m_logExpanded = !m_logExpanded;
        updateRunState();
    });
    column->addWidget(m_logToggle, 0, Qt::AlignLeft);
    column->addWidget(m_logView);
    return list;
}

void DaemonPane::updateRunState()
{
    const bool running = m_session.isRunning();
    // The button's block stays for a run that outlives the outdated list.
    const bool blockShown = m_upgrade != nullptr;
    // Two cases need another list: a run without the block, and a block left over after the run
    // with nothing outdated. When the last outdated server is done in mid-run, the block stays; at
    // the end the facts turn from "running" to "idle" and the rebuild drops it. An empty server
    // list is left out because buildList gives it no block in either state.
    if (!m_model.servers().isEmpty()
        && ((running && !blockShown) || (!running && blockShown && m_model.serversNeedingDaemonUpdate().isEmpty())))
        m_changes->trigger();
    // Button, busy sign and progress label are built together, so this one check covers all three.
    if (m_upgrade) {
        m_upgrade->setEnabled(!running);
        m_busy->setVisible(running);
        // The session counts as running from its start, which can be before the model has progress
        // to report; until then the busy sign shows without a text.
        const auto& progress = m_model.daemonBulkUpgrade();
        m_progressText->setVisible(progress.has_value());
        if (progress)
            m_progressText->setText(daemonUpgradeProgressText(progress->done, progress->total));
    }
    const auto& result = m_session.result();
    // A run of the model that this session did not start leaves an earlier result in place, so it
    // is hidden while running rather than taken for the new outcome.
    m_result->setVisible(result.has_value() && !running);
    if (result)
        m_result->setText(daemonUpgradeResultText(*result));
    // Handed on under the same condition that shows the label, with an empty text otherwise.
    SpokenResult::sayIn(m_result, result && !running ? m_result->text() : QString());
    const bool hasLog = !m_session.log().isEmpty();
    m_logToggle->setVisible(hasLog);
    m_logToggle->setArrowType(m_logExpanded ? Qt::DownArrow : Qt::RightArrow);
    m_logToggle->setExpanded(m_logExpanded);
    m_logView->setVisible(hasLog && m_logExpanded);
    // The session ends each line with a line feed and the view leaves out the last: "a\nb" in the
    // view matches "a\nb\n" in the log. Text is set only on a difference, as setPlainText would
    // lose the reader's selection and scroll position. An empty log leaves the old text in the
    // hidden view, and the next line replaces it.
    if (m_logView->toPlainText() + QLatin1Char('\n') != m_session.log() && hasLog) {
        QString text = m_session.log();
        text.chop(1); // the last line's newline
        m_logView->setPlainText(text);
    }
}
