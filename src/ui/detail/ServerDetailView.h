#pragma once

// The pane of the main window for one selected server (made afresh for each
// server shown): a scroll area of its sections in order, the status bar
// floating over its bottom, and the deployment tooltip card on top (it takes
// no pointer input, and fades in, moves and fades out with the hover).
//
// Shown, it recomputes its chart data, opens the server's history in the
// model, detects the collector daemon when its status is missing or unknown
// and imports the daemon's data when it is installed. Hidden (or closed), it
// hands the history back: the model drops it 60 s later unless the view is
// shown again first.
//
// It follows the model's signals, which name no server: each handler returns
// at once unless something of its server changed. Chart data is computed
// only when the server's history revision or the chart window changes, or a
// container row opens its charts (only those containers get series), never
// while painting. A new time range loads history at once; a moved window
// end loads once 0.15 s (on the model's clock) after the last move.

#include "daemon/DalvernTypes.h"
#include "model/DeploymentEvent.h"
#include "model/Server.h"
#include "app/TaskHandle.h"
#include "ui/charts/data/ServerChartData.h"
#include "ui/detail/DetailSections.h"
#include "ui/shell/SteadyScrollArea.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppViewModel;
class ConnectionErrorCard;
class DaemonSection;
class DeployHoverState;
class DeployMarkerTooltip;
class DeployTooltipMotion;
class DetailChartPanel;
class DetailHeader;
class DiskUsagePanel;
class DockerPanel;
class MetricGrid;
class PanelWidget;
class QVBoxLayout;
class StatusBar;
class SystemPanel;
class TimeRangeBar;

class ServerDetailView : public QWidget {
    Q_OBJECT

public:
    ServerDetailView(AppViewModel& model, const Server& server, QWidget* parent = nullptr);
    ~ServerDetailView() override;

    const Server& server() const { return m_server; }
    const ServerChartData& chartData() const { return m_chartData; }
    // Times the chart data was computed.
    int recomputeCount() const { return m_recomputes; }
    // Times the sections were brought up to date with the model.
    int refreshCount() const { return m_refreshes; }
    // Times the Docker section was given a sample.
    int dockerUpdateCount() const { return m_dockerUpdates; }
    // The sections shown now, top to bottom.
    const QList<DetailSectionEntry>& sections() const { return m_sections; }

    DetailHeader* header() const { return m_header; }
    MetricGrid* metricGrid() const { return m_metricGrid; }
    TimeRangeBar* timeRangeBar() const { return m_timeRangeBar; }
    DetailChartPanel* chartPanel(DetailSection section, const QString& mountPoint = {}) const;
    DockerPanel* dockerPanel() const { return m_docker; }
    DiskUsagePanel* diskUsagePanel() const { return m_diskUsage; }
    SystemPanel* systemPanel() const { return m_system; }
    ConnectionErrorCard* connectionErrorCard() const { return m_errorCard; }
    DaemonSection* daemonSection() const { return m_daemonSection; }
    StatusBar* statusBar() const { return m_statusBar; }
    DeployMarkerTooltip* deployTooltip() const { return m_tooltip; }
    DeployTooltipMotion* deployTooltipMotion() const { return m_tooltipMotion; }
    DeployHoverState* deployHover() const { return m_hover; }
    SteadyScrollArea* scrollArea() const { return m_scroll; }
    QWidget* content() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followModel();
    void loadServerDetail();
    void recomputeChartData();
    void refreshCharts();
    void refreshSections();
    void placeOverlays();
    void placeTooltip();
    void followServers();
    void followLatestStats();
    void followConnectionErrors();
    void followHistory();
    void followLoading();
    void followHiddenCharts();
    void followMarkers();
    void followDaemon();
    void timeRangeChanged();
    void chartWindowEndChanged();
    void syncDiskChartPanels(const QStringList& mounts);
    void updateDocker();
    void flushStaleDocker();
    QWidget* widgetFor(DetailSection section) const;

    AppViewModel& m_model;
    QPointer<AppViewModel> m_modelGuard;
    Server m_server;
    ServerChartData m_chartData;
    int m_recomputes = 0;
    int m_refreshes = 0;
    int m_dockerUpdates = 0;
    bool m_dockerStale = false; // a new sample waits for the Docker section
    std::optional<QDateTime> m_dockerSampleTime; // of the sample it was given last
    quint64 m_seenRevision = 0;
    std::optional<QDateTime> m_shownSampleTime;
    std::optional<QString> m_shownError;
    bool m_shownLoading = false;
    QSet<QString> m_shownHiddenCharts;
    QList<DeploymentEvent> m_shownEvents;
    bool m_shownMarkersSetting = true;
    struct ShownDaemon {
        std::optional<DalvernStatus> status;
        bool pendingInstall = false;
        bool operator==(const ShownDaemon&) const = default;
    };
    ShownDaemon m_shownDaemon;
    bool m_shown = false;
    TaskHandle m_panLoad;
    QList<DetailSectionEntry> m_sections;

    DeployHoverState* m_hover;
    SteadyScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_layout;
    DetailHeader* m_header;
    QWidget* m_installBanner = nullptr;
    QWidget* m_updateBanner = nullptr;
    MetricGrid* m_metricGrid;
    TimeRangeBar* m_timeRangeBar;
    DetailChartPanel* m_cpuPanel;
    DetailChartPanel* m_memoryPanel;
    DetailChartPanel* m_loadPanel;
    QWidget* m_diskCharts;
    QVBoxLayout* m_diskChartsLayout;
    QStringList m_diskChartOrder;
    QHash<QString, DetailChartPanel*> m_diskPanels;
    bool m_animateDiskCharts = false; // the next change of the disk panels is a toggle's
    PanelWidget* m_dockerBox;
    DockerPanel* m_docker;
    DiskUsagePanel* m_diskUsage;
    SystemPanel* m_system;
    ConnectionErrorCard* m_errorCard;
    QWidget* m_collecting;
    DaemonSection* m_daemonSection = nullptr;
    QWidget* m_spacer;
    StatusBar* m_statusBar;
    DeployMarkerTooltip* m_tooltip;
    DeployTooltipMotion* m_tooltipMotion;
};
