#pragma once

// The chart panels of a server's detail view: what each card is given (a
// plain function over the precomputed chart data) and the panel that holds
// the card with its deployment marker strip.
//
//   CPU "CPU Usage" (0–100 %), memory "Memory Usage" (used and total MB,
//   with the usage at the hovered date), load "Load Average" (1, 5, 15 min),
//   and "Disk: <mount>" per charted disk (used and total GB, free and usage
//   at the hovered date, with a hide button). Container charts use the same
//   series builders without markers.
//
// Panning hands seconds to the model's window; hiding a disk chart flips its
// entry in the model's hidden charts.

#include "ui/charts/TimeSeriesChartInputs.h"
#include "ui/charts/data/ServerChartData.h"
#include "ui/shell/Panels.h"

#include <QPointer>
#include <QWidget>

class AppViewModel;
class DeployHoverState;
class DeployMarkerStrip;
class TimeSeriesChartView;
class QVBoxLayout;
struct Server;

enum class DetailChartKind { cpu, memory, load, disk };

// What every chart card of the view shares: the model's window, panning
// through the model, and the data's gaps sorted by start.
TimeSeriesChartInputs sharedChartInputs(AppViewModel& model, const ServerChartData& data);

TimeSeriesChartInputs detailChartInputs(AppViewModel& model, const QUuid& serverId, DetailChartKind kind,
    const QString& mountPoint, const ServerChartData& data);
ChartSeries containerCpuSeries(const QString& name, const ServerChartData& data);
ChartSeries containerMemorySeries(const QString& name, const ServerChartData& data);

// Markers under the charts: switched on in the settings and for the server,
// and the server has deployment events.
bool showsDeploymentMarkers(const AppViewModel& model, const Server& server);

// Flips whether the disk's chart is hidden for the server.
void toggleDiskChart(AppViewModel& model, const QUuid& serverId, const QString& mountPoint);

// A chart card with its deployment marker strip (4 below it) on the panel
// look of every other panel of the view.
class DetailChartPanel : public PanelWidget {
    Q_OBJECT

public:
    // `anchorSpace` is the widget whose coordinates the strip reports its
    // top edge in (the detail view's content).
    DetailChartPanel(AppViewModel& model, DeployHoverState* hover, QWidget* anchorSpace, QWidget* parent = nullptr);

    void update(const TimeSeriesChartInputs& inputs, const Server& server);
    TimeSeriesChartView* chart() const { return m_chart; }
    DeployMarkerStrip* strip() const { return m_strip; }

private:
    AppViewModel& m_model;
    TimeSeriesChartView* m_chart;
    DeployMarkerStrip* m_strip;
    QVBoxLayout* m_layout;
};
