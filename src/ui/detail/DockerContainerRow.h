#pragma once

// One container of the Docker panel: chevron (running only), state dot, name
// over the short image name, then CPU and memory over "cpu"/"mem" and the
// status, or the status alone when not running. A click on a running row
// toggles its CPU and memory charts.

#include "model/ServerStats.h"
#include "ui/charts/data/ServerChartData.h"
#include "ui/shell/AccessibleElement.h"

#include <QWidget>

class AppViewModel;
class TimeSeriesChartView;

// One container: chevron (running only), state dot, name over the short
// image name, then CPU and memory over "cpu"/"mem" and the status, or the
// status alone when not running. A click on a running row toggles its charts.
//
// Each row is a focus stop with the ring round its line; Space or Enter
// toggles a running row as a click does. A screen reader reads it as a list
// item named by containerRowName, expandable while it runs.
class DockerContainerRow : public QWidget, public AccessibleElement {
    Q_OBJECT

public:
    DockerContainerRow(AppViewModel& model, QWidget* parent = nullptr);

    void setContainer(const DockerContainer& container, const ServerChartData& data);
    const DockerContainer& container() const { return m_container; }
    bool isExpanded() const { return m_expanded; }
    void toggleExpanded();
    // The charts, while shown.
    TimeSeriesChartView* cpuChart() const { return m_cpuChart; }
    TimeSeriesChartView* memoryChart() const { return m_memoryChart; }
    QRect lineRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::ListItem; }
    void addAccessibleStates(QAccessible::State& state) const override;
    QString accessibleActionName() const override;
    void doAccessibleAction() override { toggleExpanded(); }

signals:
    // The row opened its charts.
    void expandedChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followExpansion();
    void placeCharts();
    AppViewModel& m_model;
    DockerContainer m_container;
    ServerChartData m_data;
    bool m_expanded = false;
    QWidget* m_charts = nullptr;
    TimeSeriesChartView* m_cpuChart = nullptr;
    TimeSeriesChartView* m_memoryChart = nullptr;
};
