/*
 * Builds the metric parts of a server's detail view: the card grid, the disk usage rows, the
 * system line and the connection error card. metricCards turns a sample into keyed inputs, and
 * MetricGrid matches them to its widgets by key and lays them out itself. DiskUsagePanel does the
 * same with mount points, one DiskUsageRow for each. Both keep a widget while its key stays in the
 * sample, so new values reach the existing one. Data flows in through setCards, update and
 * setError, while clicks go to the model and come back with a later update.
 */
#include "ui/detail/MetricSections.h"

#include "app/AppViewModel.h"
#include "app/TaskHandle.h"
#include "model/SizeText.h"
#include "ui/dashboard/BarGaugeView.h"
#include "ui/dashboard/ModelTasks.h"
#include "ui/dashboard/PanelHeader.h"
#include "ui/detail/DetailCharts.h"
#include "ui/detail/DetailFormat.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/shell/AccessibleText.h"
#include "ui/shell/TarnelStyle.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

QList<KeyedCard> metricCards(const Server& server, const ServerStats& sample, const AlertStateTracker& alerts)
{
    const AlertThresholds& t = server.thresholds;
    // Fills in what the gauge cards share. The alert state is looked up by server and metric key,
    // so each disk has a state of its own, while warm-up and recovery times come from the server's
    // thresholds and are the same for all gauges.
    const auto gauge = [&](const QString& label, const QString& value, const QString& subline, double percent,
                           double warning, double critical, const AlertMetricKey& key) {
        MetricCardInputs in;
        in.label = label;
        in.value = value;
        in.subline = subline;
        in.style = MetricCardStyle::gauge;
        in.percent = percent;
        in.warningThreshold = warning;
        in.criticalThreshold = critical;
        in.alertState = alerts.state(server.id, key);
        in.warmupSeconds = int(t.warmupSeconds);
        in.recoverySeconds = int(t.recoverySeconds);
        return in;
    };
    QList<KeyedCard> cards;
    cards.append({ QStringLiteral("cpu"),
        gauge(QStringLiteral("CPU"), detail::percentText(sample.cpu.usagePercent),
            QString::number(sample.cpu.coreCount) + QStringLiteral(" cores"), sample.cpu.usagePercent, t.cpuWarning,
            t.cpuCritical, AlertMetricKey::cpu()) });
    cards.append({ QStringLiteral("memory"),
        gauge(QStringLiteral("Memory"), detail::percentText(sample.memory.usagePercent),
            detail::memorySubline(sample.memory.usedMB, sample.memory.totalMB), sample.memory.usagePercent,
            t.memoryWarning, t.memoryCritical, AlertMetricKey::memory()) });
    // The mount point is part of the key, so a disk keeps its card when other disks come or go.
    // Only disks the server counts as visible get one.
    for (const DiskStats& disk : server.visibleDisks(sample.disk))
        cards.append({ QStringLiteral("disk:") + disk.mountPoint,
            gauge(QStringLiteral("Disk ") + disk.mountPoint, detail::percentText(disk.usagePercent),
                formatGigabytes(disk.usedGB) + QStringLiteral(" / ") + formatGigabytes(disk.totalGB), disk.usagePercent,
                t.diskWarning, t.diskCritical, AlertMetricKey::disk(disk.mountPoint)) });
    // Without a load text there is no load card, and the grid closes the gap.
    if (const std::optional<detail::LoadCardText> load = detail::loadCardText(sample.loadAverage)) {
        MetricCardInputs in;
        in.label = QStringLiteral("Load Average");
        in.value = load->value;
        in.subline = load->subline;
        in.style = MetricCardStyle::value;
        // Load has no percentage here. 0 against thresholds of 100 keeps the value below both
        // limits.
        in.percent = 0;
        in.warningThreshold = 100;
        in.criticalThreshold = 100;
        cards.append({ QStringLiteral("load"), in });
    }
    return cards;
}

// --- MetricGrid -------------------------------------------------------------------

MetricGrid::MetricGrid(const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("metricGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The width decides how many columns fit and so how many rows are needed. Without this flag a
    // layout would not ask heightForWidth and would go by the two-column size hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Keys must differ between cards: two cards with one key would share a single widget. Cards are
// created and updated first, then those whose key is gone are deleted, and only then is the grid
// placed, since place takes the row height from all the cards left.
void MetricGrid::setCards(const QList<KeyedCard>& cards)
{
    QStringList order;
    for (const KeyedCard& card : cards) {
        order.append(card.key);
        MetricCard*& shown = m_cards[card.key];
        if (!shown) {
            shown = new MetricCard(m_clock, this);
            shown->setObjectName(QStringLiteral("card:") + card.key);
            // A child created after its parent is already on screen stays hidden until it is
            // shown.
            shown->show();
        }
        shown->setInputs(card.inputs);
    }
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (order.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_cards.erase(it);
    }
    // Only the number and order of keys are compared here. A change may alter the number of rows,
    // so the parent layout is told to ask for the height again. m_order is set first because
    // heightForWidth reads it.
    if (order != m_order) {
        m_order = order;
        updateGeometry();
    }
    // Called directly because the grid's own size may stay the same, and then no resize event
    // would place the new cards.
    place();
}

QList<MetricCard*> MetricGrid::cards() const
{
    QList<MetricCard*> list;
    for (const QString& key : m_order)
        list.append(m_cards.value(key));
    return list;
}

int MetricGrid::columnsFor(int width) const
{
    // n columns need n widths and n - 1 gaps, so adding one gap to the width makes it a plain
    // division. With a minimum of 200 and a spacing of 10, 630 gives 640 / 210 = 3 columns, which
    // need 620. A grid narrower than one column still gets one.
    return std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
}

int MetricGrid::columnCount() const
{
    return columnsFor(width());
}

// The tallest card sets the height of all rows, so the cards line up whatever their content.
int MetricGrid::rowHeight() const
{
    int height = 0;
    for (MetricCard* card : m_cards)
        height = std::max(height, card->sizeHint().height());
    return height;
}

int MetricGrid::heightForWidth(int width) const
{
    if (m_order.isEmpty())
        return 0;
    const int columns = columnsFor(width);
    // Rounds up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows, with two gaps between them. The
    // empty grid has returned above, so there is at least one row and the gap count is not
    // negative.
    const int rows = int((m_order.size() + columns - 1) / columns);
    return rows * rowHeight() + (rows - 1) * spacing;
}

QSize MetricGrid::sizeHint() const
{
    // Asks for two columns, while the minimum below is a single column with the cards stacked.
    return QSize(2 * minimumColumnWidth + spacing, heightForWidth(2 * minimumColumnWidth + spacing));
}

QSize MetricGrid::minimumSizeHint() const
{
    return QSize(minimumColumnWidth, heightForWidth(minimumColumnWidth));
}

void MetricGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void MetricGrid::place()
{
    const int columns = columnCount();
    // Columns share the width left after the gaps: 630 in 3 columns with a spacing of 10 gives
    // (630 - 20) / 3 = 203, and the odd pixel stays free at the right. The lower bound of 0 covers
    // a grid that has no width yet.
    const int cardWidth = std::max(0, (width() - (columns - 1) * spacing) / columns);
    const int height = rowHeight();
    for (int i = 0; i < m_order.size(); ++i) {
        MetricCard* card = m_cards.value(m_order[i]);
        // Fills row by row: with 3 columns, index 4 lands in column 1 of row 1, both counted from
        // zero.
        const int column = i % columns;
        const int rowIndex = i / columns;
        card->setGeometry(column * (cardWidth + spacing), rowIndex * (height + spacing), cardWidth, height);
    }
}

// --- Disk usage -------------------------------------------------------------------

DiskUsageRow::DiskUsageRow(AppViewModel& model, const QUuid& serverId, const QString& mountPoint, QWidget* parent)
    : QWidget(parent)
    , m_gauge(new BarGaugeView(model.clock(), this))
    , m_bell(new SymbolButton(QStringLiteral("bell.fill"), 13, ThemeColor::accent, this))
    , m_chart(new SymbolButton(QStringLiteral("chart.line.uptrend.xyaxis.circle.fill"), 14, ThemeColor::accent, this))
{
    setObjectName(QStringLiteral("diskRow:") + mountPoint);
    m_bell->setObjectName(QStringLiteral("bell"));
    m_chart->setObjectName(QStringLiteral("chartToggle"));
    m_bell->setAccessibleName(QStringLiteral("Toggle alerts and gauge for ") + mountPoint);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_gauge, 1);
    layout->addWidget(m_bell);
    layout->addWidget(m_chart);
    // Becomes null when the model is destroyed, so a later click does nothing. The clicks leave
    // the buttons as they are; symbols and tooltips change in update, from the state passed in.
    QPointer<AppViewModel> guarded(&model);
    connect(m_bell, &QToolButton::clicked, this, [guarded, serverId, mountPoint] {
        if (guarded)
            guarded->setDiskMountMonitored(serverId, mountPoint);
    });
    connect(m_chart, &QToolButton::clicked, this, [guarded, serverId, mountPoint] {
        if (guarded)
            toggleDiskChart(*guarded, serverId, mountPoint);
    });
}

void DiskUsageRow::update(const Server& server, const DiskStats& disk, const QList<DiskStats>& disks, bool chartHidden,
    const MetricAlertState& alertState)
{
    BarGaugeInputs in;
    in.label = disk.mountPoint + QStringLiteral(" (") + disk.filesystem + QLatin1Char(')');
    in.value = disk.usedGB;
    in.maxValue = disk.totalGB;
    in.warningThreshold = server.thresholds.diskWarning;
    in.criticalThreshold = server.thresholds.diskCritical;
    in.unit = QStringLiteral("GB");
    in.alertState = alertState;
    in.warmupSeconds = int(server.thresholds.warmupSeconds);
    in.recoverySeconds = int(server.thresholds.recoverySeconds);
    m_gauge->setInputs(in);
    // This state drives the bell alone. The chart button follows chartHidden, so a disk can have
    // its alerts off and its chart still shown.
    const bool monitored = server.isDiskMountVisible(disk.mountPoint, disks);
    m_bell->setSymbol(monitored ? QStringLiteral("bell.fill") : QStringLiteral("bell.slash"),
        monitored ? ThemeColor::accent : ThemeColor::secondaryLabel);
    m_bell->setToolTip(monitored ? QStringLiteral("Disable disk alerts and hide gauge")
                                 : QStringLiteral("Enable disk alerts and show gauge"));
    m_chart->setSymbol(chartHidden ? QStringLiteral("chart.line.uptrend.xyaxis.circle")
                                   : QStringLiteral("chart.line.uptrend.xyaxis.circle.fill"),
        chartHidden ? ThemeColor::secondaryLabel : ThemeColor::accent);
    m_chart->setToolTip(chartHidden ? QStringLiteral("Show chart") : QStringLiteral("Hide chart"));
    // The name follows the tooltip because the action changes with the state: "Hide chart for
    // /home" or "Show chart for /home". The bell's name is worded for both states and stays as the
    // constructor set it.
    accessible_text::setName(m_chart, m_chart->toolTip() + QStringLiteral(" for ") + disk.mountPoint);
}

DiskUsagePanel::DiskUsagePanel(AppViewModel& model, const QUuid& serverId, QWidget* parent)
    : PanelWidget(parent)
    , m_model(model)
    , m_serverId(serverId)
{
    setObjectName(QStringLiteral("diskUsagePanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(new PanelHeader(QStringLiteral("Disk Usage"), QStringLiteral("internaldrive"), this));
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(12);
    layout->addLayout(m_rowsLayout);
}

void DiskUsagePanel::update(const Server& server, const ServerStats& sample)
{
    // A mount point listed twice gets one row. The loop at the end then updates that row twice,
    // and the later entry's values stay.
    QStringList order;
    for (const DiskStats& disk : sample.disk)
        if (!order.contains(disk.mountPoint))
            order.append(disk.mountPoint);
    // Rows are created, deleted and moved only when the mount points or their order change. Other
    // samples go straight to the values below.
    if (order != m_order) {
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (order.contains(it.key())) {
                ++it;
                continue;
            }
            delete it.value();
            it = m_rows.erase(it);
        }
        for (const QString& mount : order) {
            DiskUsageRow*& row = m_rows[mount];
            if (!row)
                row = new DiskUsageRow(m_model, m_serverId, mount, this);
            // Removing and adding moves the row to the end, so one pass over the list leaves the
            // layout in the sample's order.
            m_rowsLayout->removeWidget(row);
            m_rowsLayout->addWidget(row);
        }
        m_order = order;
    }
    // A server with no entry gives an empty set, which means all its charts are shown.
    const QSet<QString> hidden = m_model.disabledDiskCharts().value(m_serverId);
    for (const DiskStats& disk : sample.disk)
        if (DiskUsageRow* row = m_rows.value(disk.mountPoint))
            row->update(server, disk, sample.disk, hidden.contains(disk.mountPoint),
                m_model.alertStates().state(m_serverId, AlertMetricKey::disk(disk.mountPoint)));
}

// --- System -------------------------------------------------------------------

SystemPanel::SystemPanel(QWidget* parent)
    : PanelWidget(parent)
    , m_uptime(new InfoItem(QStringLiteral("Uptime"), this))
    , m_load(new InfoItem(QStringLiteral("Load Average"), this))
    , m_poll(new InfoItem(QStringLiteral("Poll Interval"), this))
{
    setObjectName(QStringLiteral("systemPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(new PanelHeader(QStringLiteral("System"), QStringLiteral("info.circle"), this));
    auto* items = new QHBoxLayout;
    items->setSpacing(24);
    items->addWidget(m_uptime);
    items->addWidget(m_load);
    items->addWidget(m_poll);
    items->addStretch();
    layout->addLayout(items);
}

void SystemPanel::update(const Server& server, const ServerStats& sample)
{
    m_uptime->setValue(sample.uptime);
    const std::optional<QString> load = detail::systemLoadText(sample.loadAverage);
    // The item is hidden when there is no load text, so an old value does not stay on screen.
    m_load->setVisible(load.has_value());
    if (load)
        m_load->setValue(*load);
    // Comes from the server's settings and not from the sample, so it shows the interval now
    // configured.
    m_poll->setValue(detail::pollIntervalText(server.pollingInterval));
}

// --- Connection error -------------------------------------------------------------

ConnectionErrorCard::ConnectionErrorCard(AppViewModel& model, const QUuid& serverId, QWidget* parent)
    : QWidget(parent)
    , m_message(new DetailLabel(QString(), textFont(TextStyle::body), ThemeColor::secondaryLabel, this))
    , m_retry(new QPushButton(QStringLiteral("Retry"), this))
{
    setObjectName(QStringLiteral("connectionErrorCard"));
    m_message->setObjectName(QStringLiteral("connectionErrorText"));
    m_message->setWordWrap(true);
    // The message is added without a layout alignment so that it gets the full width to wrap in.
    // Its lines are therefore centred here, while the other items are centred by the layout.
    m_message->setAlignment(Qt::AlignHCenter);
    setButtonProminent(m_retry);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    layout->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 36, ThemeColor::orange, this), 0,
        Qt::AlignHCenter);
    layout->addWidget(new DetailLabel(QStringLiteral("Connection Error"), textFont(TextStyle::headline), ThemeColor::label, this),
        0, Qt::AlignHCenter);
    layout->addWidget(m_message);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    connect(m_retry, &QPushButton::clicked, this, [&model, serverId] {
        // Each click polls; the card follows the model's new state.
        startModelTask(model, [serverId](AppViewModel& m) -> QCoro::Task<> {
            // Looked up by id at the click, so the poll uses the server's present settings and not
            // those from when the card was built. If the server has been removed, the task does
            // nothing.
            if (const Server* server = m.findServer(serverId))
                return m.pollServer(*server);
            return TaskHandle::nothing();
        });
    });
}

void ConnectionErrorCard::setError(const QString& text)
{
    m_message->setTextIfChanged(text);
}
