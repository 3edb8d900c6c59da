// When a server's detail view brings itself up to date: what it does when
// shown (recompute, open the history, detect and import the daemon's data)
// and hidden (hand the history back), and how it follows the model. The
// model's signals name no server, so each handler compares what its server
// shows with the model and returns at once when nothing of it changed. A new
// time range loads history at once; a moved window end loads once 0.15 s (on
// the model's clock) after the last move.

#include "ui/detail/ServerDetailView.h"

#include "app/AppViewModel.h"
#include "ui/charts/data/ChartRecompute.h"
#include "ui/dashboard/ModelTasks.h"
#include "ui/detail/DaemonActionSession.h"
#include "ui/detail/DaemonBanners.h"
#include "ui/detail/DaemonSection.h"
#include "ui/detail/DetailHeader.h"
#include "ui/detail/DockerPanel.h"

#include <QHideEvent>
#include <QShowEvent>

namespace {

QCoro::Task<> loadAfterPause(QPointer<AppViewModel> model, QUuid serverId, CancelToken token)
{
    if (!model)
        co_return;
    // Built before awaiting: GCC keeps temporaries of an awaited expression badly.
    QCoro::Task<> pause = model->clock().sleep(0.15, token);
    co_await std::move(pause);
    if (token.isCancelled() || !model)
        co_return;
    QCoro::Task<> load = model->loadHistory(serverId);
    co_await std::move(load);
}

// Detects the daemon when its status is missing or unknown (a failed
// detection is tried again on every opening), then imports its data.
QCoro::Task<> loadDaemonState(QPointer<AppViewModel> model, Server server)
{
    if (!model)
        co_return;
    const auto status = model->daemonStatus().constFind(server.id);
    if (status == model->daemonStatus().constEnd() || status->kind == DalvernStatus::Kind::unknown) {
        QCoro::Task<> detection = DaemonActionSession::of(*model, server.id).detectNow(server);
        co_await std::move(detection);
        if (!model)
            co_return;
    }
    const auto now = model->daemonStatus().constFind(server.id);
    if (now != model->daemonStatus().constEnd() && now->kind == DalvernStatus::Kind::installed) {
        QCoro::Task<DaemonImportOutcome> import = model->importDaemonData(server, false);
        co_await std::move(import); // the outcome is the periodic sync's business
    }
}

} // namespace

ServerDetailView::~ServerDetailView()
{
    if (m_shown && m_modelGuard)
        m_model.scheduleHistoryEviction(m_server);
}

void ServerDetailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        loadServerDetail();
    }
    placeOverlays();
}

void ServerDetailView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_shown)
        return;
    m_shown = false;
    m_model.scheduleHistoryEviction(m_server);
}

void ServerDetailView::followModel()
{
    connect(&m_model, &AppViewModel::serversChanged, this, &ServerDetailView::followServers);
    connect(&m_model, &AppViewModel::serverGroupsChanged, m_header, &DetailHeader::refresh);
    connect(&m_model, &AppViewModel::latestStatsChanged, this, &ServerDetailView::followLatestStats);
    connect(&m_model, &AppViewModel::connectionErrorsChanged, this, &ServerDetailView::followConnectionErrors);
    connect(&m_model, &AppViewModel::statsHistoryChanged, this, &ServerDetailView::followHistory);
    connect(&m_model, &AppViewModel::loadingHistoryChanged, this, &ServerDetailView::followLoading);
    connect(&m_model, &AppViewModel::disabledDiskChartsChanged, this, &ServerDetailView::followHiddenCharts);
    connect(m_docker, &DockerPanel::chartedContainersChanged, this, &ServerDetailView::recomputeChartData);
    connect(&m_model, &AppViewModel::deploymentEventsChanged, this, &ServerDetailView::followMarkers);
    connect(&m_model, &AppViewModel::settingsChanged, this, &ServerDetailView::followMarkers);
    connect(&m_model, &AppViewModel::selectedTimeRangeChanged, this, &ServerDetailView::timeRangeChanged);
    connect(&m_model, &AppViewModel::chartWindowEndChanged, this, &ServerDetailView::chartWindowEndChanged);
    connect(&m_model, &AppViewModel::daemonStatusChanged, this, &ServerDetailView::followDaemon);
    connect(&m_model, &AppViewModel::pendingDaemonInstallsChanged, this, &ServerDetailView::followDaemon);
}

void ServerDetailView::loadServerDetail()
{
    recomputeChartData();
    m_docker->setStoredPage(0);
    m_model.openServerHistory(m_server);
    const QPointer<AppViewModel> model(&m_model);
    const Server server = m_server;
    TaskHandle::start([model, server](CancelToken) { return loadDaemonState(model, server); });
}

void ServerDetailView::recomputeChartData()
{
    // Only the containers whose rows show charts get series, as the newest
    // sample has them: the Docker section is given that sample right after.
    const auto latest = m_model.latestStats().constFind(m_server.id);
    const QSet<QString> charted = latest == m_model.latestStats().constEnd()
        ? QSet<QString>()
        : m_docker->chartedContainers(latest->docker);
    m_chartData = ::recomputeChartData(m_model, m_server.id, PerfProbe::shared(), m_chartData.slotTable(), &charted);
    ++m_recomputes;
    refreshCharts();
}

void ServerDetailView::followServers()
{
    const Server* server = m_model.findServer(m_server.id);
    if (!server || *server == m_server)
        return;
    m_server = *server;
    m_daemonSection->setServer(m_server);
    static_cast<DaemonInstallBanner*>(m_installBanner)->setServer(m_server);
    static_cast<ServerDaemonUpdateBanner*>(m_updateBanner)->setServer(m_server);
    refreshSections();
    refreshCharts();
}

void ServerDetailView::followDaemon()
{
    const auto status = m_model.daemonStatus().constFind(m_server.id);
    const ShownDaemon now { status == m_model.daemonStatus().constEnd() ? std::nullopt : std::optional(*status),
        m_model.pendingDaemonInstalls().contains(m_server.id) };
    if (now == m_shownDaemon)
        return;
    refreshSections();
}

void ServerDetailView::followLatestStats()
{
    const auto sample = m_model.latestStats().constFind(m_server.id);
    const std::optional<QDateTime> time = sample == m_model.latestStats().constEnd() ? std::nullopt
                                                                                      : std::optional(sample->timestamp);
    if (time == m_shownSampleTime)
        return;
    refreshSections();
}

void ServerDetailView::followConnectionErrors()
{
    const auto error = m_model.connectionErrors().constFind(m_server.id);
    const std::optional<QString> text = error == m_model.connectionErrors().constEnd() ? std::nullopt : std::optional(*error);
    if (text == m_shownError)
        return;
    refreshSections();
}

void ServerDetailView::followHistory()
{
    const quint64 revision = m_model.historyRevision(m_server.id);
    if (revision == m_seenRevision)
        return;
    m_seenRevision = revision;
    recomputeChartData();
}

void ServerDetailView::followLoading()
{
    const bool loading = m_model.loadingHistory().contains(m_server.id);
    if (loading == m_shownLoading)
        return;
    m_shownLoading = loading;
    refreshCharts();
}

void ServerDetailView::followHiddenCharts()
{
    if (m_model.disabledDiskCharts().value(m_server.id) == m_shownHiddenCharts)
        return;
    m_animateDiskCharts = true;
    refreshSections();
}

void ServerDetailView::followMarkers()
{
    const QList<DeploymentEvent> events = m_model.deploymentEvents().value(m_server.id);
    const bool setting = m_model.settings().deploymentMarkersEnabled;
    if (events == m_shownEvents && setting == m_shownMarkersSetting)
        return;
    m_shownEvents = events;
    m_shownMarkersSetting = setting;
    refreshCharts();
}

void ServerDetailView::timeRangeChanged()
{
    recomputeChartData();
    const QUuid id = m_server.id;
    // Not kept: quick changes may overlap; the model applies only the newest load.
    startModelTask(m_model, [id](AppViewModel& model) { return model.loadHistory(id); });
}

void ServerDetailView::chartWindowEndChanged()
{
    recomputeChartData();
    m_panLoad.cancel();
    const QPointer<AppViewModel> model(&m_model);
    const QUuid id = m_server.id;
    m_panLoad = TaskHandle::start([model, id](CancelToken token) { return loadAfterPause(model, id, token); });
}
