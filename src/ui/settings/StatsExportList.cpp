/*
 * Runs each server's CSV export as a coroutine: the model writes a file, the chooser asks for a
 * destination, and the file is copied there. A row keeps only its server's id and looks the server
 * up in the model on every refresh and export, so edits are picked up without the row being
 * replaced. The list rebuilds its rows when the coalescer reports a change of the servers, and may
 * delete a row whose export is still waiting. For that reason the coroutine holds the row through
 * a guarded pointer and tests it before reporting a result.
 */
#include "ui/settings/StatsExportList.h"

#include "app/AppViewModel.h"
#include "store/StoreError.h"
#include "ui/settings/DataPaneRules.h"
#include "ui/settings/ExportFiles.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/ThemedWidgets.h"
#include "ui/shell/AccessibleText.h"
#include "ui/shell/ChangeCoalescer.h"
#include "ui/shell/ElidedLabel.h"
#include "ui/shell/SpokenResult.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Chooses the wording of a failure. The pointer form of dynamic_cast gives null on a mismatch, so
// the three types with their own description() are tried in turn and anything else falls back to
// what(), read as UTF-8.
QString describe(const std::exception& error)
{
    if (const auto* export_ = dynamic_cast<const ExportError*>(&error))
        return export_->description();
    if (const auto* persistence = dynamic_cast<const PersistenceError*>(&error))
        return persistence->description();
    if (const auto* store = dynamic_cast<const StoreError*>(&error))
        return store->description();
    return QString::fromUtf8(error.what());
}

} // namespace

CSVExportRow::CSVExportRow(AppViewModel& model, std::shared_ptr<SaveLocationChooser> chooser, const QUuid& serverId,
    QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_chooser(std::move(chooser))
    , m_serverId(serverId)
    , m_name(new ElidedLabel(QString(), ThemeColor::label))
    , m_address(new ElidedLabel(QString(), ThemeColor::tertiaryLabel, TextStyle::caption2))
    , m_error(new ThemedLabel(QString(), ThemeColor::red, TextStyle::caption2))
    , m_button(new QPushButton(QStringLiteral("Export CSV")))
{
    setObjectName(QStringLiteral("csvExportRow"));
    m_name->setObjectName(QStringLiteral("serverName"));
    m_address->setObjectName(QStringLiteral("serverAddress"));
    m_address->setElideMode(Qt::ElideMiddle);
    m_error->setObjectName(QStringLiteral("exportError"));
    m_error->setWordWrap(true);
    // Hidden explicitly, so showing the row later does not bring up the empty label with it.
    m_error->hide();
    m_button->setObjectName(QStringLiteral("exportCSV"));
    m_button->setFont(textFont(TextStyle::callout));
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    texts->addWidget(m_name);
    texts->addWidget(m_address);
    // Installed on the row itself, this layout makes the row the parent of the widgets added to
    // it, those of the nested column included; they were created without one.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new DotWidget(ThemeColor::secondaryLabel, 0.35), 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addSpacing(2);
    row->addWidget(m_error, 0, Qt::AlignVCenter);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, &CSVExportRow::exportCSV);
    refresh();
}

QLabel* CSVExportRow::errorLabel() const
{
    return m_error;
}

// Finds the server by id and stops at the match. If the server has left the model, the old texts
// stay. The error label is not touched, so a failure stays visible while the name or address
// changes.
void CSVExportRow::refresh()
{
    for (const Server& server : m_model.servers()) {
        if (server.id != m_serverId)
            continue;
        m_name->setText(server.name);
        m_address->setText(serverAddressCaption(server));
        // Every row's button reads "Export CSV": the name says whose.
        accessible_text::setName(m_button, QStringLiteral("Export CSV of ") + server.name);
        return;
    }
}

void CSVExportRow::exportCSV()
{
    // The previous failure goes before the new run starts. The returned task is dropped: a QCoro
    // task starts at once and its coroutine runs on to its end without the handle.
    setError(std::nullopt);
    run(this);
}

// No value means no error: the label is emptied and hidden, and the same empty text goes to
// SpokenResult.
void CSVExportRow::setError(const std::optional<QString>& error)
{
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    SpokenResult::sayIn(m_error, error.value_or(QString()));
}

QCoro::Task<> CSVExportRow::run(CSVExportRow* row)
{
    // The row can be deleted at any suspension below, so what is needed afterwards is held in
    // locals: the guarded pointer turns null with the row, and the shared pointer keeps the
    // chooser alive without it.
    QPointer<CSVExportRow> self(row);
    AppViewModel& model = row->m_model;
    const std::shared_ptr<SaveLocationChooser> chooser = row->m_chooser;
    std::optional<Server> server;
    // Copied out of the model's list, so the export keeps its own server even if the list changes
    // while it waits.
    for (const Server& candidate : model.servers())
        if (candidate.id == row->m_serverId)
            server = candidate;
    // The server was removed before the press was handled: nothing is written, no error is set and
    // finished() is not emitted.
    if (!server)
        co_return;

    std::shared_ptr<TemporaryExportFile> file;
    std::optional<QString> failure;
    // Every awaited operand is a named local: GCC 12 mishandles temporaries
    // inside a co_await expression.
    try {
        QCoro::Task<QString> writing = model.exportCSV(*server);
        const QString written = co_await std::move(writing);
        file = TemporaryExportFile::adopt(written);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    // Reached with a failure, or with the row gone. A living row here implies a failure, which it
    // shows. If the row went away after a successful write, no destination is asked for, and
    // leaving the coroutine lets go of `file`.
    if (failure || !self) {
        if (self) {
            self->setError(failure);
            Q_EMIT self->finished();
        }
        co_return;
    }

    const SaveRequest request { QStringLiteral("Export CSV"), QFileInfo(file->path()).fileName(),
        QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv") };
    SaveLocationAwaiter choosing = chooseSaveLocation(*chooser, self, request);
    const std::optional<QString> destination = co_await choosing;
    // No destination means the user cancelled: `failure` is still empty, so the row ends without
    // an error but still emits finished(). The copy itself does not need the row, only the report
    // after it does. Its result is the error text, or no value on success.
    if (destination) {
        QFuture<std::optional<QString>> copying = copyIntoPlaceAsync(file->path(), *destination);
        failure = co_await copying;
    }
    file.reset(); // the temporary copy goes in every case
    if (self) {
        self->setError(failure);
        Q_EMIT self->finished();
    }
}

StatsExportList::StatsExportList(AppViewModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_chooser(environment.chooser)
    , m_changes(new ChangeCoalescer(this))
    , m_empty(new ThemedLabel(QStringLiteral("Add a server to enable export."), ThemeColor::secondaryLabel,
          TextStyle::caption))
{
    setObjectName(QStringLiteral("statsExportList"));
    m_empty->setObjectName(QStringLiteral("statsExportEmpty"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(m_empty);
    m_changes->watch(&m_model, &AppViewModel::serversChanged);
    connect(m_changes, &ChangeCoalescer::changed, this, &StatsExportList::rebuild);
    // The first fill is made directly, since no change signal has arrived yet.
    rebuild();
}

void StatsExportList::refresh()
{
    m_changes->flush();
}

void StatsExportList::rebuild()
{
    // Rows are kept by server, so an error shown beside one survives edits of others.
    auto* column = static_cast<QVBoxLayout*>(layout());
    QHash<QUuid, CSVExportRow*> rows;
    QList<CSVExportRow*> order;
    for (const Server& server : m_model.servers()) {
        // take() removes each reused row from m_rows, so what is left there after the loop belongs
        // to servers that are gone. With rows A, B, C and servers C, A, D, the rows C and A are
        // reused, D is created, and B remains to be deleted.
        CSVExportRow* row = m_rows.take(server.id);
        if (!row)
            row = new CSVExportRow(m_model, m_chooser, server.id);
        else
            row->refresh();
        rows.insert(server.id, row);
        order.append(row);
    }
    // Deleted at once, which also takes the row out of the layout. An export still waiting in it
    // then finds its guarded pointer null.
    for (CSVExportRow* gone : std::as_const(m_rows))
        delete gone;
    // Taking every row out and appending them again puts the column in the model's order, with the
    // empty label still first. For a new row the removal does nothing, and addWidget() gives it
    // its parent.
    for (CSVExportRow* row : std::as_const(order))
        column->removeWidget(row);
    for (CSVExportRow* row : std::as_const(order))
        column->addWidget(row);
    m_rows = rows;
    m_order = order;
    m_empty->setVisible(order.isEmpty());
    Q_EMIT rowsChanged();
}
