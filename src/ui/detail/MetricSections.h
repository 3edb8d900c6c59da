#pragma once

// The sections of a server's detail view that show its newest sample, and
// the card that stands in for them when polling fails:
//   - MetricGrid: CPU, memory, one card per monitored disk, load (three
//     values only), in columns at least 210 wide;
//   - DiskUsagePanel: a bar per disk of the sample, monitored or not, with a
//     bell (alerts and gauge on or off, stored with the server) and a chart
//     button (the disk's chart panel shown or hidden);
//   - SystemPanel: uptime, load, poll interval;
//   - ConnectionErrorCard: the last failure and "Retry".
// Cards and rows are kept by key and only updated when a sample arrives.

#include "alerts/AlertStateTracker.h"
#include "model/Server.h"
#include "model/ServerStats.h"
#include "ui/dashboard/MetricCard.h"
#include "ui/shell/Panels.h"

#include <QHash>
#include <QWidget>

class AppViewModel;
class BarGaugeView;
class InfoItem;
class PanelHeader;
class QPushButton;
class QVBoxLayout;
class SymbolButton;
class DetailLabel;

struct KeyedCard {
    QString key; // "cpu", "memory", "disk:/", "load"
    MetricCardInputs inputs;
};

// The cards of a sample, in order.
QList<KeyedCard> metricCards(const Server& server, const ServerStats& sample, const AlertStateTracker& alerts);

class MetricGrid : public QWidget {
    Q_OBJECT

public:
    MetricGrid(const Clock& clock, QWidget* parent = nullptr);
    void setCards(const QList<KeyedCard>& cards);
    QList<MetricCard*> cards() const;
    int columnCount() const;
    static constexpr int minimumColumnWidth = 210;
    static constexpr int spacing = 12;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int columnsFor(int width) const;
    int rowHeight() const;
    void place();
    const Clock& m_clock;
    QStringList m_order;
    QHash<QString, MetricCard*> m_cards;
};

class DiskUsageRow : public QWidget {
    Q_OBJECT

public:
    DiskUsageRow(AppViewModel& model, const QUuid& serverId, const QString& mountPoint, QWidget* parent = nullptr);
    void update(const Server& server, const DiskStats& disk, const QList<DiskStats>& disks, bool chartHidden,
        const MetricAlertState& alertState);
    BarGaugeView* gauge() const { return m_gauge; }
    SymbolButton* bell() const { return m_bell; }
    SymbolButton* chartButton() const { return m_chart; }

private:
    BarGaugeView* m_gauge;
    SymbolButton* m_bell;
    SymbolButton* m_chart;
};

class DiskUsagePanel : public PanelWidget {
    Q_OBJECT

public:
    DiskUsagePanel(AppViewModel& model, const QUuid& serverId, QWidget* parent = nullptr);
    void update(const Server& server, const ServerStats& sample);
    DiskUsageRow* row(const QString& mountPoint) const { return m_rows.value(mountPoint); }
    int rowCount() const { return int(m_rows.size()); }

private:
    AppViewModel& m_model;
    QUuid m_serverId;
    QVBoxLayout* m_rowsLayout;
    QStringList m_order;
    QHash<QString, DiskUsageRow*> m_rows;
};

class SystemPanel : public PanelWidget {
    Q_OBJECT

public:
    explicit SystemPanel(QWidget* parent = nullptr);
    void update(const Server& server, const ServerStats& sample);
    InfoItem* uptime() const { return m_uptime; }
    InfoItem* load() const { return m_load; }
    InfoItem* pollInterval() const { return m_poll; }

private:
    InfoItem* m_uptime;
    InfoItem* m_load;
    InfoItem* m_poll;
};

class ConnectionErrorCard : public QWidget {
    Q_OBJECT

public:
    ConnectionErrorCard(AppViewModel& model, const QUuid& serverId, QWidget* parent = nullptr);
    void setError(const QString& text);
    DetailLabel* message() const { return m_message; }
    QPushButton* retryButton() const { return m_retry; }

private:
    DetailLabel* m_message;
    QPushButton* m_retry;
};
