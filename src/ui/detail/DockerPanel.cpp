/*
 * Shows one server's containers page by page, with the counts above and the volumes below, and
 * reuses its row widgets from one sample to the next. The constructor builds the fixed frame and
 * update fills it: it keeps the sample, sorts, picks the page, drops and creates rows, reorders
 * the layout, then sets the pager and the volumes. A pager click stores a page and runs update
 * again on the kept sample. After each update m_order, m_rows and m_dividers hold the same ids. An
 * expanding row is passed on as chartedContainersChanged, and chartedContainers tells which series
 * the open rows need.
 */
#include "ui/detail/DockerPanel.h"

#include "app/AppViewModel.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/charts/data/ChartRecompute.h"
#include "ui/dashboard/PanelHeader.h"
#include "ui/detail/DetailCharts.h"
#include "ui/detail/DetailFormat.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/detail/DockerContainerRow.h"
#include "ui/detail/DockerList.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A volume's driver on a capsule of the secondary colour at 0.08.
class DriverCapsule : public QWidget {
public:
    DriverCapsule(const QString& driver, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("volumeDriverCapsule"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 2, 6, 2);
        // The secondary colour: the tertiary one reads under 4.5:1 on the capsule in dark looks.
        auto* text = new DetailLabel(driver, textFont(TextStyle::caption2), ThemeColor::secondaryLabel, this);
        text->setObjectName(QStringLiteral("volumeDriver"));
        layout->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(TarnelThemeRoot::current().color(ThemeColor::secondaryLabel), 0.08));
        const QRectF shape = QRectF(rect());
        // A radius of half the height turns both ends into half circles: 16 high gives a radius of
        // 8.
        painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    }
};

// The header's counts: a green dot with the running count, and a gray one
// with the stopped count when there are any.
class DockerCounts : public QWidget {
public:
    DockerCounts(qint64 running, qint64 stopped, QWidget* parent)
        : QWidget(parent)
        , m_running(running)
        , m_stopped(stopped)
    {
        setObjectName(QStringLiteral("dockerCounts"));
        setAccessibleName(QString::number(running) + QStringLiteral(" running, ") + QString::number(stopped)
            + QStringLiteral(" stopped"));
    }
    // Adds up the same steps paintEvent takes: a 6 wide dot, a gap of 4 and the number, then a gap
    // of 12 before the second group. A change to one needs the same change in the other, or the
    // last digits are cut off. Rounding up keeps a fractional text width from being clipped.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        double width = 6 + 4 + metrics.horizontalAdvance(QString::number(m_running));
        if (m_stopped > 0)
            width += 12 + 6 + 4 + metrics.horizontalAdvance(QString::number(m_stopped));
        return QSize(int(std::ceil(width)), int(std::ceil(metrics.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const TarnelTheme& theme = TarnelThemeRoot::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFontMetricsF metrics(font());
        double x = 0;
        // Draws one dot with its count at x and moves x on to where the next group starts. With a
        // number 14 wide, the first group takes x from 0 to 10 for the text and then to 36.
        const auto group = [&](ThemeColor dot, qint64 count) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.color(dot));
            painter.drawEllipse(QRectF(x, (height() - 6) / 2.0, 6, 6));
            x += 10;
            const QString text = QString::number(count);
            painter.setPen(theme.color(ThemeColor::secondaryLabel));
            painter.drawText(QRectF(x, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += metrics.horizontalAdvance(text) + 12;
        };
        group(ThemeColor::green, m_running);
        if (m_stopped > 0)
            group(ThemeColor::gray, m_stopped);
    }

private:
    qint64 m_running;
    qint64 m_stopped;
};

} // namespace

// --- DockerPanel -------------------------------------------------------------------

DockerPanel::DockerPanel(AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_counts(nullptr)
{
    setObjectName(QStringLiteral("dockerPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new PanelHeader(QStringLiteral("Docker"), QStringLiteral("shippingbox"), this);
    header->setObjectName(QStringLiteral("dockerHeader"));
    layout->addWidget(header);
    layout->addSpacing(12);
    m_empty = new DetailLabel(QStringLiteral("No containers found"), textFont(TextStyle::caption), ThemeColor::secondaryLabel, this);
    m_empty->setObjectName(QStringLiteral("noContainers"));
    m_empty->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(m_empty);
    // Stays empty until update adds rows, but holds their place between the empty text and the
    // pager.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(0);
    layout->addLayout(m_rowsLayout);

    m_pager = new QWidget(this);
    m_pager->setObjectName(QStringLiteral("dockerPager"));
    auto* pager = new QHBoxLayout(m_pager);
    pager->setContentsMargins(4, 10, 4, 0);
    pager->setSpacing(10);
    m_previous = new SymbolButton(QStringLiteral("chevron.left"), 11, ThemeColor::label, m_pager);
    m_previous->setToolTip(QStringLiteral("Previous page"));
    m_previous->setAccessibleName(m_previous->toolTip());
    m_next = new SymbolButton(QStringLiteral("chevron.right"), 11, ThemeColor::label, m_pager);
    m_next->setToolTip(QStringLiteral("Next page"));
    m_next->setAccessibleName(m_next->toolTip());
    m_range = new DetailLabel(QString(), monospacedFont(10), ThemeColor::secondaryLabel, m_pager);
    m_page = new DetailLabel(QString(), textFont(TextStyle::caption2), ThemeColor::tertiaryLabel, m_pager);
    pager->addWidget(m_previous);
    pager->addWidget(m_range);
    pager->addWidget(m_next);
    pager->addStretch();
    pager->addWidget(m_page);
    layout->addWidget(m_pager);
    // The step starts from the clamped page, worked out at the click from the last sample. With 45
    // containers and a stored page of 5, page 2 is shown, so going back stores 1 and not 4.
    connect(m_previous, &QToolButton::clicked, this, [this] {
        setStoredPage(int(dockerPage(m_docker.containers.size(), m_storedPage).previousPage()));
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        setStoredPage(int(dockerPage(m_docker.containers.size(), m_storedPage).nextPage()));
    });

    // The divider and heading come first in this layout because rebuildVolumes appends its rows at
    // the end. A fixed item added after them would end up above the volumes.
    m_volumes = new QWidget(this);
    m_volumes->setObjectName(QStringLiteral("dockerVolumes"));
    m_volumesLayout = new QVBoxLayout(m_volumes);
    m_volumesLayout->setContentsMargins(0, 0, 0, 0);
    m_volumesLayout->setSpacing(0);
    m_volumesLayout->addSpacing(8);
    m_volumesLayout->addWidget(new Divider(m_volumes));
    m_volumesLayout->addSpacing(8);
    auto* volumesHeader = new QHBoxLayout;
    volumesHeader->setSpacing(6); // the symbol apart from its word
    volumesHeader->addWidget(new SymbolView(QStringLiteral("externaldrive"), 11, ThemeColor::secondaryLabel, m_volumes));
    volumesHeader->addWidget(new DetailLabel(QStringLiteral("Volumes"), textFont(TextStyle::subheadline), ThemeColor::secondaryLabel, m_volumes));
    volumesHeader->addStretch();
    m_volumeCount = new DetailLabel(QString(), textFont(TextStyle::caption), ThemeColor::tertiaryLabel, m_volumes);
    m_volumeCount->setObjectName(QStringLiteral("volumeCount"));
    volumesHeader->addWidget(m_volumeCount);
    m_volumesLayout->addLayout(volumesHeader);
    m_volumesLayout->addSpacing(8);
    layout->addWidget(m_volumes);
}

void DockerPanel::setStoredPage(int page)
{
    if (page == m_storedPage)
        return;
    m_storedPage = page;
    // Redraws from the kept sample, so the new page appears without waiting for the next poll. The
    // arguments are the panel's own members, which makes the two assignments at the top of update
    // self-assignments.
    update(m_docker, m_data);
}

void DockerPanel::update(const DockerStats& docker, const ServerChartData& data)
{
    m_docker = docker;
    m_data = data;
    rebuildCounts(docker.totalRunning, docker.totalStopped);

    const QList<DockerContainer> sorted = sortedContainers(docker.containers);
    const DockerPage page = dockerPage(sorted.size(), m_storedPage);
    m_empty->setVisible(sorted.isEmpty());
    // The ids on the page in display order. They decide which rows survive and, compared with
    // m_order, whether the layout must be touched.
    QStringList order;
    for (qsizetype i = page.start; i < page.end; ++i)
        order.append(sorted[i].id);
    // Rows that left the page go, with their expansion.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (order.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleting a child widget also takes it out of its layout. The divider goes with its row
        // so that both hashes keep the same keys. The id is still in m_order here, but the
        // comparison below then finds a difference and replaces that list.
        delete it.value();
        delete m_dividers.take(it.key());
        it = m_rows.erase(it);
    }
    for (qsizetype i = page.start; i < page.end; ++i) {
        const DockerContainer& c = sorted[i];
        // A reference to the hash's own slot: an unknown id inserts a null pointer, which the
        // block below fills in. No other entry goes into m_rows while the reference is in use.
        DockerContainerRow*& row = m_rows[c.id];
        if (!row) {
            row = new DockerContainerRow(m_model, this);
            connect(row, &DockerContainerRow::expandedChanged, this, &DockerPanel::chartedContainersChanged);
            auto* divider = new QWidget(this);
            auto* dividerLayout = new QHBoxLayout(divider);
            dividerLayout->setContentsMargins(28, 0, 0, 0);
            dividerLayout->addWidget(new Divider(divider));
            m_dividers.insert(c.id, divider);
        }
        // Runs for new and kept rows alike, so a fresh row gets its container here and a kept one
        // its new values.
        row->setContainer(c, data);
    }
    // Samples that leave the page's ids as they were skip this and cause no relayout.
    if (order != m_order) {
        for (const QString& id : order) {
            // Removing a widget and adding it again moves it to the end. Doing so for each id in
            // turn leaves row, divider, row, divider in the new order. For a new row the removal
            // does nothing.
            m_rowsLayout->removeWidget(m_rows.value(id));
            m_rowsLayout->removeWidget(m_dividers.value(id));
            m_rowsLayout->addWidget(m_rows.value(id));
            m_rowsLayout->addWidget(m_dividers.value(id));
        }
        m_order = order;
    }
    // The last row has no divider below it. This runs on each update because a row that was last
    // may now have one after it, and the other way round.
    for (qsizetype i = 0; i < order.size(); ++i)
        m_dividers.value(order[i])->setVisible(i + 1 < order.size());

    m_pager->setVisible(page.hasPager);
    m_previous->setEnabled(page.canGoBack);
    m_next->setEnabled(page.canGoForward);
    m_range->setTextIfChanged(page.rangeText);
    m_page->setTextIfChanged(page.pageText);
    rebuildVolumes(docker.volumes);
}

void DockerPanel::rebuildCounts(qint64 running, qint64 stopped)
{
    // The null check matters for the first sample: m_shownCounts starts as 0 and 0, so a server
    // without containers would otherwise match it and get no counts at all.
    if (m_counts && m_shownCounts == std::pair(running, stopped))
        return;
    m_shownCounts = { running, stopped };
    // Found by the object name set in the constructor, so the two strings have to change together.
    auto* header = findChild<PanelHeader*>(QStringLiteral("dockerHeader"));
    // The numbers are fixed when the widget is built, accessible name included, so a changed pair
    // needs a new one.
    m_counts = new DockerCounts(running, stopped, header);
    m_counts->setFont(textFont(TextStyle::caption));
    header->setAccessory(m_counts);
}

void DockerPanel::rebuildVolumes(const QList<DockerVolume>& volumes)
{
    m_volumes->setVisible(!volumes.isEmpty());
    m_volumeCount->setTextIfChanged(QString::number(volumes.size()));
    // Volumes are few and change rarely: rebuilt only when they differ.
    QStringList shown;
    // The rows' object names serve as the record of what is shown. A volume "data" with driver
    // "local" is "volume:data|local", so a changed name, driver or order makes the lists differ.
    for (QWidget* row : std::as_const(m_volumeRows))
        shown.append(row->objectName());
    QStringList wanted;
    for (const DockerVolume& v : volumes)
        wanted.append(QStringLiteral("volume:") + v.name + QLatin1Char('|') + v.driver);
    if (shown == wanted)
        return;
    // Deletion also removes the rows from the layout. The list is cleared at once so that it keeps
    // no dangling pointers.
    qDeleteAll(m_volumeRows);
    m_volumeRows.clear();
    for (const DockerVolume& v : volumes) {
        auto* row = new QWidget(m_volumes);
        // Must be built exactly as in the wanted list above, or each sample would rebuild the
        // rows.
        row->setObjectName(QStringLiteral("volume:") + v.name + QLatin1Char('|') + v.driver);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 3, 0, 3);
        layout->setSpacing(8);
        auto* symbol = new SymbolView(QStringLiteral("cylinder"), 11, ThemeColor::tertiaryLabel, row);
        layout->addWidget(symbol);
        layout->addWidget(new DetailLabel(v.name, monospacedFont(textPixelSize(TextStyle::caption)), ThemeColor::label, row));
        layout->addStretch();
        layout->addWidget(new DriverCapsule(v.driver, row));
        m_volumesLayout->addWidget(row);
        m_volumeRows.append(row);
    }
}

QList<DockerContainerRow*> DockerPanel::rows() const
{
    // Follows m_order because a hash has no display order of its own.
    QList<DockerContainerRow*> list;
    for (const QString& id : m_order)
        list.append(m_rows.value(id));
    return list;
}

QSet<QString> DockerPanel::chartedContainers(const DockerStats& shown) const
{
    QSet<QString> names;
    for (const DockerContainer& container : shown.containers) {
        if (container.state != ContainerState::running)
            continue;
        // Containers on other pages have no row, so the lookup gives null and they are left out.
        // The running state comes from the sample passed in, the expansion from the rows as they
        // are now.
        const DockerContainerRow* row = m_rows.value(container.id);
        if (row && row->isExpanded())
            names.insert(container.name);
    }
    return names;
}

QToolButton* DockerPanel::previousButton() const { return m_previous; }
QToolButton* DockerPanel::nextButton() const { return m_next; }
QString DockerPanel::rangeText() const { return m_range->text(); }
QString DockerPanel::pageText() const { return m_page->text(); }
QLabel* DockerPanel::emptyText() const { return m_empty; }
int DockerPanel::volumeRowCount() const { return int(m_volumeRows.size()); }
