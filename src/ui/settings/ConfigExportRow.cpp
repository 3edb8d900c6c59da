/*
 * Lets the user pick servers and save them as a JSON file. m_selection holds the choice and the
 * check boxes mirror it: rebuild makes them from the model's servers, and a click writes back to
 * the selection. An export passes from startExport to the coroutine run, which writes a temporary
 * file, asks for a destination and copies the file there. The row may be destroyed while run is
 * suspended, so run works on copies and checks a guarded pointer before touching the row again.
 */
#include "ui/settings/ConfigExportRow.h"

#include "app/AppViewModel.h"
#include "ui/settings/ConfigurationExport.h"
#include "ui/settings/ElidedCheckBox.h"
#include "ui/settings/ExportFiles.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/ThemedWidgets.h"
#include "ui/shell/ChangeCoalescer.h"
#include "ui/shell/ElidedLabel.h"
#include "ui/shell/SpokenResult.h"

#include <QCheckBox>
#include <QCoroFuture>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

// What an export needs besides the model. run copies it whole into its own frame, where the shared
// pointer keeps the chooser alive even after the row is gone.
struct ConfigExportRow::Context {
    std::shared_ptr<SaveLocationChooser> chooser;
    ExportSampleSource samples;
    QString appVersion;
};

namespace {

// A server's check box with its address beneath the name.
QWidget* serverEntry(QCheckBox* box, const Server& server)
{
    auto* entry = new QWidget;
    auto* column = new QVBoxLayout(entry);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(box);
    auto* address = new ElidedLabel(serverAddressCaption(server), ThemeColor::tertiaryLabel, TextStyle::caption2);
    address->setObjectName(QStringLiteral("serverAddress"));
    address->setElideMode(Qt::ElideMiddle);
    // Indents the address by the check mark and its gap, so it starts under the name: a 16 pixel
    // indicator and 6 pixels of spacing give 22.
    const int indent = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
        + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    address->setContentsMargins(indent, 0, 0, 0);
    column->addWidget(address);
    return entry;
}

} // namespace

ConfigExportRow::ConfigExportRow(AppViewModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_context(std::make_unique<Context>(Context { environment.chooser, environment.samples, environment.appVersion }))
    , m_changes(new ChangeCoalescer(this))
    , m_empty(new ThemedLabel(QStringLiteral("Add a server to enable export."), ThemeColor::secondaryLabel,
          TextStyle::caption))
    , m_body(new QWidget)
    , m_toggleAll(new QPushButton)
    , m_list(new QWidget)
    , m_metrics(new QCheckBox(QStringLiteral("Include recent metrics history (last 7 days)")))
    , m_error(new ThemedLabel(QString(), ThemeColor::red, TextStyle::caption2))
    , m_export(new QPushButton(QStringLiteral("Export JSON…")))
{
    setObjectName(QStringLiteral("configExportRow"));
    m_empty->setObjectName(QStringLiteral("configExportEmpty"));
    m_toggleAll->setObjectName(QStringLiteral("toggleAllServers"));
    m_toggleAll->setFlat(true);
    m_toggleAll->setFont(textFont(TextStyle::caption));
    m_toggleAll->setCursor(Qt::PointingHandCursor);
    m_metrics->setObjectName(QStringLiteral("includeMetrics"));
    m_metrics->setFont(textFont(TextStyle::caption));
    m_error->setObjectName(QStringLiteral("exportError"));
    m_error->setWordWrap(true);
    m_error->hide();
    m_export->setObjectName(QStringLiteral("exportJSON"));
    m_export->setFont(textFont(TextStyle::callout));

    auto* include = new QHBoxLayout;
    include->addWidget(new ThemedLabel(QStringLiteral("Include"), ThemeColor::secondaryLabel, TextStyle::caption));
    include->addStretch(1);
    include->addWidget(m_toggleAll);
    auto* listColumn = new QVBoxLayout(m_list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(6);
    auto* actions = new QHBoxLayout;
    actions->addWidget(m_error, 1);
    actions->addStretch(0);
    actions->addWidget(m_export);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    body->addLayout(include);
    body->addWidget(m_list);
    body->addWidget(m_metrics);
    body->addLayout(actions);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_empty);
    column->addWidget(m_body);

    connect(m_toggleAll, &QPushButton::clicked, this, [this] {
        m_selection.toggleAll(m_model.servers());
        for (auto it = m_boxes.constBegin(); it != m_boxes.constEnd(); ++it) {
            // Without the blocker each box would report its change through toggled, setting the
            // same choice again and calling updateState once per box instead of once after the
            // loop.
            const QSignalBlocker quiet(it.value());
            it.value()->setChecked(m_selection.isChosen(it.key()));
        }
        updateState();
    });
    connect(m_export, &QPushButton::clicked, this, &ConfigExportRow::startExport);
    m_changes->watch(&m_model, &AppViewModel::serversChanged);
    connect(m_changes, &ChangeCoalescer::changed, this, &ConfigExportRow::rebuild);
    // The first rows are made directly, as no change signal has come yet.
    rebuild();
}

// Defined here because deleting the Context held by m_context needs the complete type.
ConfigExportRow::~ConfigExportRow() = default;

QLabel* ConfigExportRow::errorLabel() const
{
    return m_error;
}

void ConfigExportRow::refresh()
{
    m_changes->flush();
}

void ConfigExportRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. They leave the choice as it is.
    if (event->spontaneous())
        return;
    m_selection.selectAllOnce(m_model.servers());
    // The boxes were made by rebuild before this event, so they are set again to match the
    // selection.
    for (auto it = m_boxes.constBegin(); it != m_boxes.constEnd(); ++it) {
        const QSignalBlocker quiet(it.value());
        it.value()->setChecked(m_selection.isChosen(it.key()));
    }
    updateState();
}

void ConfigExportRow::rebuild()
{
    const QList<Server>& servers = m_model.servers();
    // Comes first because both the short path and the full rebuild below read the selection.
    m_selection.follow(servers);
    // Rows are made afresh only when the servers they show change: each new
    // check box reaches a screen reader as a new name, at every poll otherwise.
    QStringList shown;
    // Three strings for each server, so two servers give six. A new name, address or order changes
    // the list; other changes to a server do not.
    for (const Server& server : servers)
        shown << server.id.toString() << server.name << serverAddressCaption(server);
    // The flag marks the first run. With no servers the new list is as empty as the stored one,
    // and without the flag the early return would skip setting which of m_empty and m_body is
    // visible.
    if (m_hasRows && shown == m_shownRows) {
        updateState();
        return;
    }
    m_hasRows = true;
    m_shownRows = std::move(shown);
    auto* column = static_cast<QVBoxLayout*>(m_list->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so both are deleted. The check box
        // goes with its entry, which leaves stale pointers in m_boxes until the clear below;
        // nothing may read the map in between.
        delete item->widget();
        delete item;
    }
    m_boxes.clear();
    for (const Server& server : servers) {
        auto* box = new ElidedCheckBox(server.name);
        box->setObjectName(QStringLiteral("exportServer"));
        // Set before the signal is connected, so the starting state is not written back as a
        // click.
        box->setChecked(m_selection.isChosen(server.id));
        // The handler keeps a copy of the id, since the server is a reference into the model's
        // list and may be gone by the time of the click.
        const QUuid id = server.id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            m_selection.setChosen(id, on);
            updateState();
        });
        m_boxes.insert(server.id, box);
        column->addWidget(serverEntry(box, server));
    }
    m_empty->setVisible(servers.isEmpty());
    m_body->setVisible(!servers.isEmpty());
    updateState();
    // Reached only when rows were made anew; the early return above emits nothing.
    Q_EMIT rowsChanged();
}

// Brings the toggle's title and the export button in line with the selection. It has to follow
// every change to m_selection or to the servers, as neither widget watches them.
void ConfigExportRow::updateState()
{
    m_toggleAll->setText(m_selection.toggleTitle(m_model.servers()));
    m_export->setEnabled(!m_selection.chosen(m_model.servers()).isEmpty());
}

// Shows a message, or clears and hides the label when given nothing. The same text goes to
// SpokenResult, so the spoken result cannot differ from the visible one.
void ConfigExportRow::setError(const std::optional<QString>& error)
{
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    SpokenResult::sayIn(m_error, error.value_or(QString()));
}

void ConfigExportRow::startExport()
{
    setError(std::nullopt);
    const QList<Server> servers = m_selection.chosen(m_model.servers());
    // The model may have lost the chosen servers since the button was last enabled.
    if (servers.isEmpty())
        return;
    // The returned task is dropped on purpose: a QCoro coroutine goes on running without it and
    // reports its end through the finished signal.
    run(this, servers);
}

// Carries out one export. The row pointer is used directly only up to the first co_await; after
// that the row is reached through self. The model has no such guard and must outlive the export,
// since its clock is still read after the file is written.
QCoro::Task<> ConfigExportRow::run(ConfigExportRow* row, QList<Server> servers)
{
    QPointer<ConfigExportRow> self(row);
    AppViewModel& model = row->m_model;
    const Context context = *row->m_context;
    // Counts the running exports. Each path from here on has to call end exactly once, or the
    // count stays wrong.
    ++row->m_exports;
    const auto end = [&self](const std::optional<QString>& error) {
        if (!self)
            return;
        // Lowered before finished is emitted, so a listener no longer counts this export as
        // running.
        --self->m_exports;
        self->setError(error);
        Q_EMIT self->finished();
    };

    // Held in the coroutine's frame to the end, because both the writer and the later copy use its
    // path.
    const std::shared_ptr<TemporaryExportFile> file =
        TemporaryExportFile::create(QStringLiteral("tarnel-export-XXXXXX.json"));
    if (!file) {
        end(QStringLiteral("No private temporary folder for the export"));
        co_return;
    }
    // Servers, groups and the metrics choice are fixed before the first suspension, so clicks made
    // during the write do not alter this export.
    ConfigurationExport content;
    content.servers = servers;
    content.groups = model.serverGroups();
    content.includeMetrics = row->m_metrics->isChecked();
    content.appVersion = context.appVersion;
    content.startedAt = model.clock().wallNow();
    Clock* clock = &model.clock();
    // Every awaited operand is a named local: GCC 12 mishandles temporaries
    // inside a co_await expression.
    const ExportClock now = [clock] { return clock->wallNow(); };
    QCoro::Task<std::optional<QString>> writing = writeConfigurationExport(content, context.samples, now, file->path());
    const std::optional<QString> failure = co_await std::move(writing);
    // Also stops when the row has gone, so no save dialog opens for it; end then does nothing.
    if (failure || !self) {
        end(failure);
        co_return;
    }
    const SaveRequest request { QStringLiteral("Export Configuration"),
        configurationExportFileName(model.clock().wallNow().toSecsSinceEpoch()), QStringLiteral("JSON files (*.json)"),
        QStringLiteral("json") };
    SaveLocationAwaiter choosing = chooseSaveLocation(*context.chooser, self, request);
    const std::optional<QString> destination = co_await choosing;
    std::optional<QString> saveFailure;
    // A cancelled choice skips the copy and leaves saveFailure empty, so the export ends without a
    // message but still emits finished.
    if (destination) {
        QFuture<std::optional<QString>> copying = copyIntoPlaceAsync(file->path(), *destination);
        saveFailure = co_await copying;
    }
    end(saveFailure);
}
