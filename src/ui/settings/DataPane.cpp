/*
 * Builds the page for deployment markers, stored history and the two exports, and keeps its
 * widgets in step with the model. The marker switch writes to the model's settings and is set
 * again from them on settingsChanged. Counting and clearing are static coroutines that may resume
 * after the pane is gone, so they hold it through a QPointer. Both end in showCount, and
 * updateState alone turns m_clearing, m_failed, m_count and the result text into what is visible
 * and enabled.
 */
#include "ui/settings/DataPane.h"

#include "app/AppViewModel.h"
#include "ui/settings/ConfigExportRow.h"
#include "ui/settings/DataPaneRules.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/StatsExportList.h"
#include "ui/shell/BusyIndicator.h"
#include "ui/shell/FocusOrder.h"
#include "ui/shell/PlainText.h"
#include "ui/shell/SpokenResult.h"
#include "ui/shell/TarnelStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QShowEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

DataPane::DataPane(AppViewModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : SettingsPane(QStringLiteral("externaldrive.fill"), QStringLiteral("Data"),
          QStringLiteral("Exports and deployment history for servers and stats."), parent)
    , m_model(model)
    , m_markers(new HelperToggle(QStringLiteral("Show deployment markers"),
          QStringLiteral("Master switch for every server. Turns the strip and dashed hover line off everywhere. "
                         "Detection keeps running — toggle back on and your history is still there.")))
    , m_countText(helpCaption(deploymentCountText(0)))
    , m_result(new ThemedLabel(QString(), ThemeColor::secondaryLabel, TextStyle::caption))
    , m_busy(new BusyIndicator(14))
    , m_clear(new QPushButton(QStringLiteral("Clear Deployment History")))
    , m_stats(new StatsExportList(model, environment))
    , m_config(new ConfigExportRow(model, environment))
{
    setObjectName(QStringLiteral("dataPane"));
    m_markers->toggle()->setObjectName(QStringLiteral("showDeploymentMarkers"));
    m_countText->setObjectName(QStringLiteral("deploymentCount"));
    m_result->setObjectName(QStringLiteral("clearResult"));
    m_result->setWordWrap(true);
    m_busy->setObjectName(QStringLiteral("clearingIndicator"));
    m_clear->setObjectName(QStringLiteral("clearDeployments"));
    setButtonDestructive(m_clear);

    auto* stored = new QWidget;
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(new ThemedLabel(QStringLiteral("Stored events"), ThemeColor::label));
    texts->addWidget(m_countText);
    auto* row = new QHBoxLayout(stored);
    row->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the texts the spare width, which keeps the result, the indicator and the
    // button together at the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(12);
    row->addWidget(m_result, 0, Qt::AlignVCenter);
    row->addWidget(m_busy, 0, Qt::AlignVCenter);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);

    SettingsSection* markers = addSection(QStringLiteral("Deployment markers"),
        QStringLiteral("Per-server control lives in each server's edit form. Deployment events are tiny and not "
                       "auto-pruned — clear them here if you want to reset the marker strip on every server."));
    markers->addItem(m_markers);
    markers->addItem(stored);
    addSection(QStringLiteral("Stats export"), QStringLiteral("Exports include metric history as CSV."))->addItem(m_stats);
    addSection(QStringLiteral("Configuration export"),
        QStringLiteral("SSH key paths and passwords are never included; host names, users and custom commands are. "
                       "Review before sharing."))
        ->addItem(m_config);
    finish();
    // Tab follows the page: rows made after the pane (the export lists' servers)
    // would otherwise come after its last control.
    focus_order::followPage(this);
    connect(m_stats, &StatsExportList::rowsChanged, this, [this] { focus_order::followPage(this); });
    connect(m_config, &ConfigExportRow::rowsChanged, this, [this] { focus_order::followPage(this); });

    connect(m_markers->toggle(), &QCheckBox::toggled, this, [this](bool on) {
        // The whole settings value is copied, one field changed and the copy stored, so the other
        // settings keep their values.
        AppSettings settings = m_model.settings();
        settings.deploymentMarkersEnabled = on;
        m_model.setSettings(settings);
    });
    connect(&m_model, &AppViewModel::settingsChanged, this, [this] {
        // Without the blocker, setChecked would emit toggled and the handler above would store
        // settings again while the model is still announcing a change.
        const QSignalBlocker quiet(m_markers->toggle());
        m_markers->toggle()->setChecked(m_model.settings().deploymentMarkersEnabled);
    });
    m_markers->toggle()->setChecked(m_model.settings().deploymentMarkersEnabled);
    connect(m_clear, &QPushButton::clicked, this, &DataPane::askToClear);
    updateState();
}

QCheckBox* DataPane::markersToggle() const
{
    return m_markers->toggle();
}

void DataPane::showEvent(QShowEvent* event)
{
    SettingsPane::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show made by the application itself, such as a tab switch, reads the count
    // again.
    if (!event->spontaneous())
        loadCount(this);
}

QCoro::Task<> DataPane::loadCount(DataPane* pane)
{
    QPointer<DataPane> self(pane);
    // Each read takes a number and may show its count only while that number is the latest. If
    // reads 1 and 2 overlap and read 1 returns last, m_countReads is 2 by then and its older count
    // is dropped.
    const quint64 read = ++pane->m_countReads;
    AppViewModel& model = pane->m_model;
    const qint64 count = co_await model.deploymentMarkerCount();
    if (self && self->m_countReads == read)
        self->showCount(count);
}

void DataPane::showCount(qint64 count)
{
    m_count = count;
    m_countText->setText(deploymentCountText(count));
    // The count also decides whether the clear button is enabled, so the state has to follow it.
    updateState();
}

void DataPane::askToClear()
{
    // This method is public and can be called without the button, so it checks for itself that no
    // confirmation is open and no deletion is running.
    if (m_confirmation || m_clearing)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Clear Deployment History?"),
        QStringLiteral("This deletes the stored deployment events of every server. The marker strips start empty "
                       "and this can’t be undone."),
        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("clearDeploymentsConfirmation"));
    plain_text::makePlain(box);
    QPushButton* confirm = box->addButton(QStringLiteral("Clear"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmClear"));
    setButtonDestructive(confirm);
    box->addButton(QMessageBox::Cancel);
    // Return on the freshly opened box picks Cancel, so deleting takes a deliberate choice.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_confirmation = box;
    // Runs for every way of closing the box, Escape included. Only the Clear button itself starts
    // the deletion. WA_DeleteOnClose deletes the box later, through the event loop, so box and
    // confirm can still be read here.
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        m_confirmation = nullptr;
        if (box->clickedButton() == confirm)
            clearHistory(this);
    });
    // open() returns at once instead of running a nested event loop; the answer arrives through
    // the finished handler, which is why that is connected first.
    box->open();
}

QCoro::Task<> DataPane::clearHistory(DataPane* pane)
{
    QPointer<DataPane> self(pane);
    // Taken before the first suspension, because the second co_await needs the model even when the
    // pane has been destroyed in the meantime.
    AppViewModel& model = pane->m_model;
    pane->m_clearing = true;
    pane->m_failed = false;
    pane->m_result->clear();
    pane->updateState();
    // The message is carried out of the try block because C++ allows no co_await inside a catch
    // handler, and the count is still to be read after a failure.
    std::optional<QString> failure;
    try {
        co_await model.clearDeploymentMarkers();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (self) {
        self->m_failed = failure.has_value();
        self->m_result->setText(failure ? QStringLiteral("Could not clear the history: %1").arg(*failure)
                                        : QStringLiteral("Cleared."));
    }
    // Read after a failure too, so the line shows what is really stored. m_clearing is still true
    // here, which keeps the outcome hidden until the count arrives with it.
    const qint64 count = co_await model.deploymentMarkerCount();
    if (!self)
        co_return;
    self->m_clearing = false;
    // Outdates a loadCount that is still waiting. If read 3 began before the deletion finished,
    // the counter moves to 4 and its count from before the deletion is not shown. m_clearing is
    // reset before showCount because that calls updateState, which reads it.
    ++self->m_countReads;
    self->showCount(count);
}

void DataPane::updateState()
{
    m_busy->setVisible(m_clearing);
    // m_count starts at 0, so the button stays disabled until the first read finds something to
    // delete.
    m_clear->setEnabled(!m_clearing && m_count > 0);
    m_result->setVisible(!m_clearing && !m_result->text().isEmpty());
    SpokenResult::sayIn(m_result, m_clearing ? QString() : m_result->text());
    m_result->setColorRole(m_failed ? ThemeColor::red : ThemeColor::secondaryLabel);
}
