/*
 * Builds the page of one server and keeps it in step with the model. The constructor makes the
 * fixed sections once, in one scrolled column; refreshSections then gathers facts from the model,
 * lets detailSections choose what shows, and fills those widgets. refreshCharts hands m_chartData
 * to the chart panels and the Docker section, and goes back to refreshSections when load data
 * comes or goes. Disk chart panels are made and removed by syncDiskChartPanels as disks and the
 * user's choices change. The status bar and the deploy tooltip lie over the scrolled column and
 * are placed by hand.
 */
#include "ui/detail/ServerDetailView.h"

#include "app/AppViewModel.h"
#include "model/PerfProbe.h"
#include "ui/charts/DeployMarkerTooltip.h"
#include "ui/charts/data/ChartRecompute.h"
#include "ui/charts/data/DeployHoverState.h"
#include "ui/shell/BusyIndicator.h"
#include "ui/dashboard/StatusBar.h"
#include "ui/dashboard/TimeRangeBar.h"
#include "ui/detail/DaemonBanners.h"
#include "ui/detail/DaemonSection.h"
#include "ui/detail/DeployTooltipMotion.h"
#include "ui/detail/DeployTooltipPlacement.h"
#include "ui/detail/DetailCharts.h"
#include "ui/detail/DetailFormat.h"
#include "ui/detail/DetailHeader.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/detail/DockerPanel.h"
#include "ui/detail/MetricSections.h"
#include "ui/shell/FocusOrder.h"
#include "ui/shell/HeightReveal.h"
#include "ui/shell/Panels.h"
#include "ui/shell/SteadyScrollArea.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

ServerDetailView::ServerDetailView(AppViewModel& model, const Server& server, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_modelGuard(&model)
    , m_server(server)
    , m_chartData(ServerChartData::empty())
    , m_hover(new DeployHoverState(this))
    , m_scroll(new SteadyScrollArea(this))
    , m_content(new WorkspaceBackground)
{
    setObjectName(QStringLiteral("serverDetail"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content was made without a parent; the scroll area owns it from here.
    m_scroll->setWidget(m_content);
    m_scroll->viewport()->installEventFilter(this);
    m_content->setObjectName(QStringLiteral("detailContent"));
    // Panels keep room for their shadows; every other section gets the same
    // room, so that all edges line up 20 from the sides and 16 apart.
    const QMargins shadow = panelShadowMargins();
    m_layout = new QVBoxLayout(m_content);
    // If the shadow takes 6 at the left, the margin is 14 and the section's own 6 makes up the 20.
    m_layout->setContentsMargins(20 - shadow.left(), 20 - shadow.top(), 20 - shadow.right(), 20 - shadow.bottom());
    // Between two sections lie the bottom room of the upper, this spacing and the top room of the
    // lower, 16 together.
    m_layout->setSpacing(16 - shadow.top() - shadow.bottom());
    const auto addSection = [&](QWidget* section, bool isPanel = false) {
        if (!isPanel)
            section->setContentsMargins(shadow);
        m_layout->addWidget(section);
    };

    m_header = new DetailHeader(model, server.id, m_content);
    m_header->setServer(server);
    addSection(m_header);
    m_installBanner = new DaemonInstallBanner(model, server, m_content);
    addSection(m_installBanner);
    m_updateBanner = new ServerDaemonUpdateBanner(model, server, m_content);
    addSection(m_updateBanner);
    m_metricGrid = new MetricGrid(model.clock(), m_content);
    addSection(m_metricGrid, true); // of panels
    m_timeRangeBar = new TimeRangeBar(model, server.id, m_content);
    addSection(m_timeRangeBar);
    // The charts share one hover state, so a single tooltip serves them all.
    const auto chartPanel = [&](const QString& name) {
        auto* panel = new DetailChartPanel(model, m_hover, m_content, m_content);
        panel->setObjectName(name);
        addSection(panel, true);
        return panel;
    };
    m_cpuPanel = chartPanel(QStringLiteral("cpuChartPanel"));
    m_memoryPanel = chartPanel(QStringLiteral("memoryChartPanel"));
    m_loadPanel = chartPanel(QStringLiteral("loadChartPanel"));
    // One holder for the disk charts: it is shown or hidden as a single section while the panels
    // inside come and go.
    m_diskCharts = new QWidget(m_content);
    m_diskChartsLayout = new QVBoxLayout(m_diskCharts);
    m_diskChartsLayout->setContentsMargins(0, 0, 0, 0);
    m_diskChartsLayout->setSpacing(m_layout->spacing()); // of panels, as in the column
    addSection(m_diskCharts, true);

    m_dockerBox = new PanelWidget(m_content);
    m_dockerBox->setObjectName(QStringLiteral("dockerBox"));
    auto* dockerLayout = new QVBoxLayout(m_dockerBox);
    m_docker = new DockerPanel(model, m_dockerBox);
    dockerLayout->addWidget(m_docker);
    addSection(m_dockerBox, true);
    m_diskUsage = new DiskUsagePanel(model, server.id, m_content);
    addSection(m_diskUsage, true);
    m_system = new SystemPanel(m_content);
    addSection(m_system, true);
    m_errorCard = new ConnectionErrorCard(model, server.id, m_content);
    addSection(m_errorCard);
    m_collecting = new QWidget(m_content);
    m_collecting->setObjectName(QStringLiteral("collecting"));
    auto* collecting = new QHBoxLayout(m_collecting);
    collecting->setContentsMargins(40, 40, 40, 40);
    collecting->setSpacing(8);
    collecting->addStretch();
    collecting->addWidget(new BusyIndicator(14, m_collecting));
    collecting->addWidget(new DetailLabel(QStringLiteral("Collecting stats..."), textFont(TextStyle::body),
        ThemeColor::secondaryLabel, m_collecting));
    collecting->addStretch();
    // Added without addSection, so its margin of 40 gets no shadow room on top.
    m_layout->addWidget(m_collecting);
    m_daemonSection = new DaemonSection(model, server, m_content);
    addSection(m_daemonSection, true);
    m_spacer = new QWidget(m_content);
    m_spacer->setFixedHeight(28 + 40); // the bottom spacer, and room for the floating status bar
    m_layout->addWidget(m_spacer);
    // Takes up spare height, so that a short page stays at the top.
    m_layout->addStretch();

    m_statusBar = new StatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("detailStatusBar"));
    m_tooltip = new DeployMarkerTooltip(this);
    // Without this the card, appearing under the pointer, would take the mouse from the chart that
    // called it up.
    m_tooltip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tooltip->hide();
    m_tooltipMotion = new DeployTooltipMotion(m_tooltip);

    connect(m_hover, &DeployHoverState::changed, this, &ServerDetailView::placeTooltip);
    followModel();

    m_seenRevision = model.historyRevision(server.id);
    // Sections come first: refreshCharts goes through the disk panels made here and compares its
    // data with m_sections.
    refreshSections();
    refreshCharts();
}

DetailChartPanel* ServerDetailView::chartPanel(DetailSection section, const QString& mountPoint) const
{
    switch (section) {
    case DetailSection::cpuChart: return m_cpuPanel;
    case DetailSection::memoryChart: return m_memoryPanel;
    case DetailSection::loadChart: return m_loadPanel;
    // Null for a disk without a chart, and for one whose panel is folding away, as that has
    // already left m_diskPanels.
    case DetailSection::diskChart: return m_diskPanels.value(mountPoint);
    default: return nullptr;
    }
}

void ServerDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ServerDetailView::refreshCharts()
{
    m_cpuPanel->update(detailChartInputs(m_model, m_server.id, DetailChartKind::cpu, {}, m_chartData), m_server);
    m_memoryPanel->update(detailChartInputs(m_model, m_server.id, DetailChartKind::memory, {}, m_chartData), m_server);
    if (m_chartData.hasLoad)
        m_loadPanel->update(detailChartInputs(m_model, m_server.id, DetailChartKind::load, {}, m_chartData), m_server);
    for (auto it = m_diskPanels.constBegin(); it != m_diskPanels.constEnd(); ++it)
        it.value()->update(detailChartInputs(m_model, m_server.id, DetailChartKind::disk, it.key(), m_chartData), m_server);
    updateDocker();
    // The load panel comes and goes with the chart data.
    const bool loadShown = m_sections.contains(DetailSectionEntry { DetailSection::loadChart, {} });
    // m_sections still holds the last choice. When load data first arrives, loadShown is false and
    // hasLoad true, so the sections are chosen anew; refreshSections does not call back here, so
    // this cannot loop.
    if (loadShown != m_chartData.hasLoad)
        refreshSections();
}

void ServerDetailView::updateDocker()
{
    // Cleared before the sample is looked up, so a flush still waiting in the queue finds nothing
    // to do even when there is no sample.
    m_dockerStale = false;
    const auto sample = m_model.latestStats().constFind(m_server.id);
    if (sample == m_model.latestStats().constEnd())
        return;
    ++m_dockerUpdates;
    // refreshSections compares this time with the newest sample's and asks for no second update of
    // the same one.
    m_dockerSampleTime = sample->timestamp;
    m_docker->update(sample->docker, m_chartData);
    focus_order::followPage(m_content);
}

// A poll brings a new sample and then, with the view's history open, new
// chart data whose refresh updates the Docker section; the section waits to
// the end of the turn for it and updates itself only when none came.
void ServerDetailView::flushStaleDocker()
{
    if (m_dockerStale)
        updateDocker();
}

void ServerDetailView::syncDiskChartPanels(const QStringList& mounts)
{
    // A chart hidden or shown from its buttons folds away or grows in over
    // 0.2 s; panels that come and go with the disks themselves do at once.
    const bool animated = std::exchange(m_animateDiskCharts, false);
    // The animation flag is already used up here, so a request that changed nothing cannot animate
    // a later, unrelated change.
    if (mounts == m_diskChartOrder)
        return;
    for (auto it = m_diskPanels.begin(); it != m_diskPanels.end();) {
        if (mounts.contains(it.key())) {
            ++it;
            continue;
        }
        DetailChartPanel* leaving = it.value();
        // Out of the hash before it folds or dies: skipFolding knows a folding panel by its
        // absence there, and no lookup can return a deleted one.
        it = m_diskPanels.erase(it);
        // The same disk may be shown again while this panel folds; without a name it is not
        // mistaken for the new one.
        leaving->setObjectName(QString());
        if (animated)
            HeightReveal::fold(leaving, [leaving] { leaving->deleteLater(); });
        else
            delete leaving;
    }
    // In the disks' order; a panel still folding away keeps its place.
    const auto skipFolding = [this](int index) {
        // Stops at the first item that is still a current panel, or at the end of the layout.
        while (index < m_diskChartsLayout->count()) {
            QWidget* item = m_diskChartsLayout->itemAt(index)->widget();
            if (item && std::find(m_diskPanels.cbegin(), m_diskPanels.cend(), item) != m_diskPanels.cend())
                break;
            ++index;
        }
        return index;
    };
    int next = skipFolding(0);
    for (const QString& mount : mounts) {
        // A new disk gets a null entry here, and the reference lets the new panel be stored
        // straight into it.
        DetailChartPanel*& panel = m_diskPanels[mount];
        const bool added = !panel;
        if (added) {
            panel = new DetailChartPanel(m_model, m_hover, m_content, m_diskCharts);
            panel->setObjectName(QStringLiteral("diskChartPanel:") + mount);
            // Filled at once, so that a new panel does not wait empty for the next refreshCharts.
            panel->update(detailChartInputs(m_model, m_server.id, DetailChartKind::disk, mount, m_chartData), m_server);
        }
        const int at = m_diskChartsLayout->indexOf(panel);
        // To turn A, B into B, A: B is found at 1 but due at 0, so it is taken out and put in at
        // 0; A then already lies at 1. A new panel is not in the layout yet (-1) and is just
        // inserted.
        if (at != next) {
            if (at >= 0) {
                m_diskChartsLayout->removeWidget(panel);
                // Taking out an item that lies before the target moves the target back by one.
                if (at < next)
                    --next;
            }
            m_diskChartsLayout->insertWidget(next, panel);
        }
        // With A, a folding B, and C, `next` goes from 0 to 2, so C stays where it is.
        next = skipFolding(m_diskChartsLayout->indexOf(panel) + 1);
        if (added && animated)
            HeightReveal::reveal(panel);
    }
    m_diskChartOrder = mounts;
}

QWidget* ServerDetailView::widgetFor(DetailSection section) const
{
    switch (section) {
    case DetailSection::header: return m_header;
    case DetailSection::installBanner: return m_installBanner;
    case DetailSection::updateBanner: return m_updateBanner;
    case DetailSection::metricGrid: return m_metricGrid;
    case DetailSection::timeRangeBar: return m_timeRangeBar;
    case DetailSection::cpuChart: return m_cpuPanel;
    case DetailSection::memoryChart: return m_memoryPanel;
    case DetailSection::loadChart: return m_loadPanel;
    // Every disk's entry leads to the one holder, so the mount point plays no part here.
    case DetailSection::diskChart: return m_diskCharts;
    case DetailSection::dockerPanel: return m_dockerBox;
    case DetailSection::diskUsagePanel: return m_diskUsage;
    case DetailSection::systemPanel: return m_system;
    case DetailSection::connectionError: return m_errorCard;
    case DetailSection::collecting: return m_collecting;
    case DetailSection::daemonSection: return m_daemonSection;
    case DetailSection::spacer: return m_spacer;
    }
    return nullptr;
}

void ServerDetailView::refreshSections()
{
    PerfProbe::shared().count(QStringLiteral("ServerDetailView.body"));
    ++m_refreshes;
    const auto sample = m_model.latestStats().constFind(m_server.id);
    // Points into the model's data and is not kept past this call; what must last is copied into
    // members below.
    const ServerStats* latest = sample == m_model.latestStats().constEnd() ? nullptr : &sample.value();
    const auto error = m_model.connectionErrors().constFind(m_server.id);
    const auto status = m_model.daemonStatus().constFind(m_server.id);
    DetailFacts facts;
    facts.pendingInstall = m_model.pendingDaemonInstalls().contains(m_server.id);
    facts.needsDaemonUpdate = m_model.needsDaemonUpdate(m_server);
    facts.latest = latest;
    facts.hasConnectionError = error != m_model.connectionErrors().constEnd();
    facts.hasLoad = m_chartData.hasLoad;
    facts.hiddenDiskCharts = m_model.disabledDiskCharts().value(m_server.id);
    m_sections = detailSections(facts);
    m_shownSampleTime = latest ? std::optional(latest->timestamp) : std::nullopt;
    m_shownError = facts.hasConnectionError ? std::optional(*error) : std::nullopt;
    m_shownHiddenCharts = facts.hiddenDiskCharts;
    m_shownDaemon = { status == m_model.daemonStatus().constEnd() ? std::nullopt : std::optional(*status),
        facts.pendingInstall };

    // Comes before the widgets are shown and the Tab order is set, so that new disk panels take
    // part in both.
    syncDiskChartPanels(chartedDisks(latest, facts.hiddenDiskCharts));
    // A set, because several disk entries give the same widget.
    QSet<QWidget*> shown;
    for (const DetailSectionEntry& entry : std::as_const(m_sections))
        shown.insert(widgetFor(entry.section));
    // Walks the enum by number, so each section must lie between header and spacer; one added
    // after spacer would not be shown or hidden here.
    for (int section = int(DetailSection::header); section <= int(DetailSection::spacer); ++section) {
        QWidget* widget = widgetFor(DetailSection(section));
        if (widget)
            widget->setVisible(shown.contains(widget));
    }

    m_header->setServer(m_server);
    if (latest) {
        m_metricGrid->setCards(metricCards(m_server, *latest, m_model.alertStates()));
        // Asks once per sample: while the flag is set, further refreshes queue nothing. If
        // refreshCharts runs before the queued call, updateDocker clears the flag and the call
        // does no work.
        if (!m_dockerStale && m_dockerSampleTime != latest->timestamp) {
            m_dockerStale = true;
            // Queued with this view as its context, so the call is dropped if the view is
            // destroyed first.
            QMetaObject::invokeMethod(this, &ServerDetailView::flushStaleDocker, Qt::QueuedConnection);
        }
        m_diskUsage->update(m_server, *latest);
        m_system->update(m_server, *latest);
        StatusBarInputs bar;
        bar.uptime = latest->uptime.isEmpty() ? std::nullopt : std::optional(latest->uptime);
        bar.load = detail::statusBarLoadText(latest->loadAverage);
        bar.pollingInterval = m_server.pollingInterval;
        bar.sshTarget = detail::sshTargetText(m_server);
        m_statusBar->setInputs(bar);
    } else if (m_shownError) {
        // Reached only without a sample; with one, the card's text is left as it was.
        m_errorCard->setError(*m_shownError);
    }
    // Set before placeOverlays, which reads the bar's visibility to tell the scroll area how much
    // of its bottom is covered.
    m_statusBar->setVisible(latest != nullptr);
    placeOverlays();
    // Disk panels and rows made just now join the page's Tab order where they show.
    focus_order::followPage(m_content);
}

void ServerDetailView::placeOverlays()
{
    m_scroll->setGeometry(rect());
    // The capsule (the bar less its shadow's room) lines up with the panels:
    // 20 in from the sides of the scrolled area, 12 above the bottom.
    const QRectF capsule = m_statusBar->capsuleRect();
    // How far the widget reaches beyond its capsule on each side.
    const QMargins room(int(capsule.left()), int(capsule.top()), int(m_statusBar->width() - capsule.right()),
        int(m_statusBar->height() - capsule.bottom()));
    const int height = m_statusBar->sizeHint().height();
    // The viewport's width, not the view's, so that the bar keeps clear of a scroll bar that takes
    // up room.
    const int area = m_scroll->viewport()->width();
    // With an area of 800 and a room of 10 at each side, the widget starts at 10 and is 780 wide,
    // so the capsule runs from 20 to 780. A very narrow area gives a width of 0, not a negative
    // one.
    m_statusBar->setGeometry(20 - room.left(), this->height() - 12 + room.bottom() - height,
        std::max(0, area - 40 + room.left() + room.right()), height);
    m_statusBar->raise();
    // A control reached by Tab stops above the bar, not under it.
    m_scroll->setCoveredBottom(m_statusBar->isVisibleTo(this) ? this->height() - m_statusBar->geometry().top() : 0);
    placeTooltip();
}

bool ServerDetailView::eventFilter(QObject* watched, QEvent* event)
{
    // A scroll bar coming or going narrows or widens the scrolled area.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        placeOverlays();
    // The resize still goes on to the viewport. placeOverlays gives the scroll area the geometry
    // it already has, so no chain of resizes follows.
    return QWidget::eventFilter(watched, event);
}

void ServerDetailView::placeTooltip()
{
    const std::optional<DeploymentEvent>& event = m_hover->event();
    if (!event) {
        m_tooltipMotion->hide();
        return;
    }
    // The event is set before the height is asked for, since the height depends on the text.
    m_tooltip->setEvent(*event, chartSeconds(m_model.clock().wallNow()));
    std::optional<double> anchor;
    // The anchor is in the content's coordinates, and mapping it takes in the scrolling: y 450 on
    // a page scrolled by 300 is 150 in the view.
    if (const std::optional<double> y = m_hover->anchorY())
        anchor = m_content->mapTo(this, QPoint(0, int(*y))).y();
    double markerX = 0;
    if (const std::optional<double> x = m_hover->anchorX()) {
        markerX = double(m_content->mapTo(this, QPoint(0, 0)).x()) + *x;
    } else {
        // With no known x, the place is estimated from the event's share of the time window: 2800
        // in a window from 1000 to 4600 gives 0.5. The floor of 1.0 prevents a division by zero
        // for an empty window.
        const ChartWindow window = chartWindowOf(m_model.chartTimeWindow());
        const double t = chartSeconds(event->timestamp);
        markerX = estimatedDeployMarkerX(width(), (t - window.start) / std::max(window.end - window.start, 1.0));
    }
    // The card is laid out at the width it is shown at; the widget keeps room
    // around it for its shadow.
    const QMargins room = DeployMarkerTooltip::shadowMargins();
    const int cardWidth = int(deployTooltipWidth);
    const int widgetHeight = m_tooltip->heightForWidth(cardWidth + room.left() + room.right());
    const int cardHeight = widgetHeight - room.top() - room.bottom();
    // Placed by the card alone, without its shadow; marginsAdded gives the widget that room back
    // below.
    const QPointF topLeft = deployTooltipTopLeftAt(width(), height(), markerX, anchor, cardHeight);
    const QRect card(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())), cardWidth, cardHeight);
    m_tooltipMotion->showAt(card.marginsAdded(room), event->id());
}

