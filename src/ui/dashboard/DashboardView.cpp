/*
 * Builds the dashboard page and keeps it in step with the application model. Model signals pass
 * through the ChangeCoalescer to refresh(), where counts, banners and monitoring state are read
 * afresh and the rows are either rebuilt or just repainted. m_rowsDirty chooses between the two,
 * so code that alters the rows' content or heights must set it before refresh() runs. User actions
 * run the other way: toolbar and list signals reach methods that find a server by id, then call
 * the model or open the single editor dialog.
 */
#include "ui/dashboard/DashboardView.h"

#include "app/AppViewModel.h"
#include "model/PerfProbe.h"
#include "ui/dashboard/DashboardBanners.h"
#include "ui/dashboard/DashboardListModel.h"
#include "ui/dashboard/DashboardListView.h"
#include "ui/dashboard/DashboardSections.h"
#include "ui/dashboard/DashboardToolbar.h"
#include "ui/dashboard/FleetSummary.h"
#include "ui/dashboard/ModelTasks.h"
#include "ui/dashboard/ServerRowDelegate.h"
#include "ui/dashboard/SummaryStrip.h"
#include "ui/dashboard/TextFitting.h"
#include "ui/shell/ChangeCoalescer.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/PlainText.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

constexpr int emptySymbolSize = 48;

// The box carries the margins, so hiding the box also removes the gap above its content. The
// layout makes the box the content's parent, which refresh() relies on when it hides the offline
// banner through parentWidget().
QWidget* inset(QWidget* content, int top)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, top, 16, 0);
    layout->addWidget(content);
    return box;
}

} // namespace

DashboardView::DashboardView(AppViewModel& model, ServerEditorMaker makeEditor, QWidget* parent)
    : WorkspaceBackground(parent)
    , m_model(model)
    , m_makeEditor(std::move(makeEditor))
    , m_changes(new ChangeCoalescer(this))
    , m_toolbar(new DashboardToolbar)
    , m_strip(new SummaryStrip)
    , m_offline(new OfflineBanner)
    , m_stack(new QStackedWidget)
    , m_list(new DashboardListView(model))
    , m_empty(nullptr)
{
    setObjectName(QStringLiteral("dashboard"));
    // Called in the body, not in the initialiser list: makeEmptyState() sets m_emptyButton, which
    // is declared after m_empty, so its own default initialiser would set it back to null.
    m_empty = makeEmptyState();
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(inset(m_strip, 12));
    QWidget* offline = inset(m_offline, 8);
    column->addWidget(offline);
    m_daemon = new DaemonUpdateBanner(model, this);
    column->addWidget(m_daemon);
    column->addSpacing(8);
    column->addWidget(m_stack, 1);
    offline->setObjectName(QStringLiteral("offlineBox"));

    connect(m_toolbar, &DashboardToolbar::searchTextChanged, this, &DashboardView::setSearchText);
    connect(m_toolbar, &DashboardToolbar::monitoringToggled, this, &DashboardView::toggleMonitoring);
    connect(m_toolbar, &DashboardToolbar::addRequested, this, &DashboardView::addServer);
    connect(m_list, &DashboardListView::refreshRequested, this, &DashboardView::refreshServer);
    connect(m_list, &DashboardListView::enabledToggleRequested, this, &DashboardView::toggleServerEnabled);
    connect(m_list, &DashboardListView::settingsRequested, this, &DashboardView::editServer);

    // These two signals mark the rows for a rebuild. The others watched below, such as a new
    // sample, leave the mark alone and normally lead to a repaint only.
    for (const auto signal : { &AppViewModel::serversChanged, &AppViewModel::serverGroupsChanged })
        connect(&m_model, signal, this, [this] { m_rowsDirty = true; });
    for (const auto signal : { &AppViewModel::serversChanged, &AppViewModel::serverGroupsChanged,
             &AppViewModel::latestStatsChanged, &AppViewModel::connectionErrorsChanged,
             &AppViewModel::selectedServerIdChanged, &AppViewModel::isMonitoringChanged,
             &AppViewModel::daemonStatusChanged, &AppViewModel::alertsChanged, &AppViewModel::isNetworkAvailableChanged })
        m_changes->watch(&m_model, signal);
    connect(m_changes, &ChangeCoalescer::changed, this, &DashboardView::refresh);
    // Row heights are measured from fonts and the painted rows hold theme colours, so a new theme
    // rebuilds the rows, here without waiting for the coalescer.
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, [this] {
            m_rowsDirty = true;
            refresh();
        });
    // The first fill: m_rowsDirty starts as true, so this builds the rows. It must follow the
    // creation of m_daemon, which refresh() uses without a null check.
    refresh();
}

// The toolbar is created without a parent and held in a QPointer. If another owner has already
// destroyed it, the pointer is null and the delete does nothing.
DashboardView::~DashboardView()
{
    // The toolbar's items go with the page unless their new owner took them first.
    delete m_toolbar;
}

QWidget* DashboardView::makeEmptyState()
{
    auto* state = new QWidget;
    state->setObjectName(QStringLiteral("emptyState"));
    state->setMinimumHeight(420);
    auto* symbol = plain_text::label();
    symbol->setObjectName(QStringLiteral("emptySymbol"));
    symbol->setAlignment(Qt::AlignCenter);
    auto* title = plain_text::label(tr("No Servers"));
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setFont(textFont(TextStyle::title2, QFont::Medium));
    title->setAlignment(Qt::AlignCenter);
    auto* text = plain_text::label(tr("Add your first VPS server to start monitoring"));
    text->setObjectName(QStringLiteral("emptySubtitle"));
    text->setAlignment(Qt::AlignCenter);
    text->setForegroundRole(QPalette::PlaceholderText);
    m_emptyButton = new QPushButton(tr("Add Server"));
    m_emptyButton->setObjectName(QStringLiteral("emptyAddServer"));
    // The toolbar's "Add Server" stands beside it: the name tells the two apart.
    m_emptyButton->setAccessibleName(tr("Add Server to start monitoring"));
    setButtonProminent(m_emptyButton);
    m_emptyButton->setMinimumHeight(30);
    m_emptyButton->setMinimumWidth(120);
    connect(m_emptyButton, &QPushButton::clicked, this, &DashboardView::addServer);

    auto* layout = new QVBoxLayout(state);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(symbol);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    return state;
}

void DashboardView::setSearchText(const QString& text)
{
    // Ends the round trip with the search field: m_searchText is stored before the field is
    // written, so if the field's change comes back as searchTextChanged, the texts are equal and
    // the call stops here.
    if (text == m_searchText)
        return;
    m_searchText = text;
    if (m_toolbar && m_toolbar->searchField()->text() != text)
        m_toolbar->searchField()->setText(text);
    m_rowsDirty = true;
    m_changes->trigger();
}

bool DashboardView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

// Fonts come first, because the trailing column is measured with them. Its width is one value for
// all rows, and stopped containers count too: a single server with 0 running and 2 stopped is
// enough to set anyContainers.
void DashboardView::updateMetrics()
{
    ServerRowDelegate& delegate = m_list->rowDelegate();
    delegate.updateFonts();
    bool anyContainers = false;
    for (const ServerStats& stats : m_model.latestStats())
        if (stats.docker.totalRunning > 0 || stats.docker.totalStopped > 0) {
            anyContainers = true;
            break;
        }
    delegate.setTrailingWidth(trailingColumnWidth(!m_model.serversNeedingDaemonUpdate().isEmpty(), anyContainers,
        delegate.fonts()));
}

// Expects the delegate's fonts to be up to date, so refresh() calls updateMetrics() first. The
// search filters the servers before they are grouped. The title height is rounded up to a whole
// number, for example 13.2 to 14, so the text is not cut.
void DashboardView::rebuildRows()
{
    const ServerRowFonts& fonts = m_list->rowDelegate().fonts();
    DashboardRowMetrics metrics;
    metrics.titleHeight = std::ceil(QFontMetricsF(trackedFont(textFont(TextStyle::caption, QFont::DemiBold), 0.8)).height());
    metrics.headerHeight = headerRowHeight(fonts);
    metrics.serverHeight = serverRowHeight(fonts);
    const QList<GroupedSection> sections
        = groupedSections(filteredServers(m_model.servers(), m_searchText), m_model.serverGroups());
    m_list->rows().setSections(sections, metrics);
}

void DashboardView::refresh()
{
    PerfProbe::shared().count(QStringLiteral("DashboardView.body"));
    ++m_refreshCount;
    const TarnelTheme& theme = TarnelThemeRoot::current();

    // The full server list goes in, not the filtered one, so a search leaves the figures
    // unchanged.
    m_strip->setCounts(fleetCounts(m_model.servers(), m_model.connectionErrors(), m_model.latestStats(),
        m_model.unreadAlertCount()));
    m_offline->parentWidget()->setVisible(!m_model.isNetworkAvailable());
    m_daemon->refresh();
    if (m_toolbar)
        m_toolbar->showMonitoring(m_model.isMonitoring());

    // Kept from before updateMetrics(), which may replace it; the comparison below needs the old
    // width.
    const double trailing = m_list->rowDelegate().trailingWidth();
    updateMetrics();
    // A changed trailing width moves the columns of every row, so the whole viewport is repainted
    // even when the row list itself stays as it is.
    if (m_rowsDirty || trailing != m_list->rowDelegate().trailingWidth()) {
        // The flag is cleared before the rebuild, so a change marked while the rows are being
        // built is kept for the next refresh.
        if (std::exchange(m_rowsDirty, false))
            rebuildRows();
        m_list->rowDelegate().forgetPainted();
        m_list->viewport()->update();
    } else {
        // Figures are read when rows are painted: a poll repaints the rows in
        // view whose look it changed, often none.
        m_list->updateChangedRows();
    }

    // Tests the model's servers, not the filtered rows: a search without a match leaves the list
    // page up with no rows instead of showing "No Servers".
    const bool empty = m_model.servers().isEmpty();
    m_stack->setCurrentWidget(empty ? m_empty : static_cast<QWidget*>(m_list));
    if (empty) {
        // The pixmap has its colour and pixel ratio fixed when made, so it is drawn again on each
        // refresh that shows the empty state.
        auto* symbol = m_empty->findChild<QLabel*>(QStringLiteral("emptySymbol"));
        symbol->setPixmap(icons::pixmap(QStringLiteral("server.rack"), emptySymbolSize,
            theme.color(ThemeColor::tertiaryLabel), devicePixelRatioF()));
    }
}

void DashboardView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        m_changes->trigger();
    WorkspaceBackground::changeEvent(event);
}

void DashboardView::toggleMonitoring()
{
    if (m_model.isMonitoring())
        m_model.stopMonitoring();
    else
        m_model.startMonitoring();
    // The toggle shows the new state at once.
    if (m_toolbar)
        m_toolbar->showMonitoring(m_model.isMonitoring());
}

void DashboardView::addServer()
{
    presentEditor(Server::makeNew(), true);
}

// An id that is no longer in the model is ignored, as it is in the two other lookups below.
void DashboardView::editServer(const QUuid& serverId)
{
    for (const Server& server : m_model.servers())
        if (server.id == serverId) {
            presentEditor(server, false);
            return;
        }
}

void DashboardView::presentEditor(const Server& server, bool isNew)
{
    // One editor at a time: while a dialog is open, a request for another server only brings that
    // dialog forward, and the new request is dropped.
    if (m_editor) {
        m_editor->raise();
        m_editor->activateWindow();
        return;
    }
    if (!m_makeEditor)
        return;
    m_editor = m_makeEditor(server, isNew, window());
    if (!m_editor)
        return;
    // Closing deletes the dialog, which sets the QPointer m_editor to null and so lets the next
    // request open a new one. open() returns at once, so nothing here waits for the result.
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor->setWindowModality(Qt::WindowModal);
    m_editor->open();
}

void DashboardView::refreshServer(const QUuid& serverId)
{
    for (const Server& server : m_model.servers())
        if (server.id == serverId) {
            // The task gets its own copy, so what it polls does not depend on an element of the
            // model's list.
            const Server copy = server;
            startModelTask(m_model, [copy](AppViewModel& model) { return model.pollServer(copy); });
            return;
        }
}

void DashboardView::toggleServerEnabled(const QUuid& serverId)
{
    for (const Server& server : m_model.servers())
        if (server.id == serverId) {
            Server copy = server;
            copy.isEnabled = !copy.isEnabled;
            // The model ends the loop of a disabled server and starts one for a server enabled again.
            m_model.updateServer(copy);
            // Leaves the loop right after the update, which may have changed the list being
            // walked.
            return;
        }
}
