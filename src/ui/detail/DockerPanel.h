#pragma once

// The Docker panel of a server's detail view: the counts the sample reports,
// the containers sorted running first and 20 to a page with a pager, and the
// volumes. A running container's row expands to its CPU and memory charts.
//
// Rows are kept by container id while their container stays on the shown
// page: a new sample updates them in place and keeps their expansion; a row
// that comes into view (a new container, another page) starts collapsed.
// The shown page is the view's; a page beyond the last shows the last one.

#include "model/ServerStats.h"
#include "ui/charts/data/ServerChartData.h"

#include <QHash>

#include <utility>
#include <QSet>
#include <QWidget>

class AppViewModel;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class SymbolButton;
class DetailLabel;
class DockerContainerRow;
struct DockerPage;

class DockerPanel : public QWidget {
    Q_OBJECT

public:
    DockerPanel(AppViewModel& model, QWidget* parent = nullptr);

    // The sample's containers on the page (stored page, clamped).
    void update(const DockerStats& docker, const ServerChartData& data);
    // The view's page; the pager writes it.
    int storedPage() const { return m_storedPage; }
    void setStoredPage(int page);

    QList<DockerContainerRow*> rows() const;
    // Names of the containers of `shown` (the sample the panel is given next)
    // that run and whose rows are open: the only container series the view's
    // chart data needs. Rows are kept by id, so a container that runs again,
    // or runs under a new name, is charted on that very sample.
    QSet<QString> chartedContainers(const DockerStats& shown) const;
    DockerContainerRow* row(const QString& containerId) const { return m_rows.value(containerId); }
    QWidget* pager() const { return m_pager; }
    QToolButton* previousButton() const;
    QToolButton* nextButton() const;
    QString rangeText() const;
    QString pageText() const;
    QLabel* emptyText() const;
    QWidget* volumesArea() const { return m_volumes; }
    int volumeRowCount() const;
    QWidget* counts() const { return m_counts; }


signals:
    // A row opened its charts.
    void chartedContainersChanged();
private:
    void rebuildVolumes(const QList<DockerVolume>& volumes);
    void rebuildCounts(qint64 running, qint64 stopped);
    AppViewModel& m_model;
    int m_storedPage = 0;
    DockerStats m_docker;
    ServerChartData m_data;
    QWidget* m_counts;
    std::pair<qint64, qint64> m_shownCounts;
    QVBoxLayout* m_rowsLayout;
    DetailLabel* m_empty;
    QStringList m_order;
    QHash<QString, DockerContainerRow*> m_rows;
    QHash<QString, QWidget*> m_dividers;
    QWidget* m_pager;
    SymbolButton* m_previous;
    SymbolButton* m_next;
    DetailLabel* m_range;
    DetailLabel* m_page;
    QWidget* m_volumes;
    QVBoxLayout* m_volumesLayout;
    DetailLabel* m_volumeCount;
    QList<QWidget*> m_volumeRows;
};
