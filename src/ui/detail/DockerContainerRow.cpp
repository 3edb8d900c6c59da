/*
 * Shows one Docker container as a hand-painted line of two text rows, with a CPU and a memory
 * chart that open below it. setContainer() brings in the container and the chart data; mouse and
 * keyboard both go through toggleExpanded(). followExpansion() then brings the chart widgets in
 * line with the m_expanded flag and the container's state. The line's height is the common
 * measure: painting, hit testing, the size hint and the placing of the charts all start from
 * lineHeight().
 */
#include "ui/detail/DockerContainerRow.h"

#include "app/AppViewModel.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/charts/data/ChartRecompute.h"
#include "ui/detail/DetailCharts.h"
#include "ui/detail/DetailFormat.h"
#include "ui/detail/DockerList.h"
#include "ui/shell/AccessibleText.h"
#include "ui/shell/DisclosureButton.h"
#include "ui/shell/HeightReveal.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int lineTop = 6;
constexpr int chevronSlot = 16;
constexpr double stateDot = 7;
constexpr int chartHeight = 200;
constexpr int chartsInset = 28;
// The figures keep clear of the focus ring at the trailing edge.
constexpr double ringRoom = 6;

QFont nameFont(bool running)
{
    return monospacedFont(textPixelSize(TextStyle::caption), running ? QFont::Medium : QFont::Normal);
}

// Adds 6 px above and below, the name, a 1 px gap and the 10 px image font, in the steps
// paintEvent() uses. Text heights of 15.2 and 13.4 give 12 + 15.2 + 1 + 13.4 = 41.6, rounded up to
// 42 so nothing is cut. The running font is used for stopped containers as well, which keeps all
// rows equally high.
int lineHeight()
{
    return int(std::ceil(2 * lineTop + QFontMetricsF(nameFont(true)).height() + 1
        + QFontMetricsF(monospacedFont(10)).height()));
}


} // namespace

DockerContainerRow::DockerContainerRow(AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    AccessibleElement::install();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

// Container and data are stored before followExpansion(), which reads both to fill open charts.
// The final update() is needed because the line is painted straight from m_container.
void DockerContainerRow::setContainer(const DockerContainer& container, const ServerChartData& data)
{
    m_container = container;
    m_data = data;
    setObjectName(QStringLiteral("container:") + container.name);
    setCursor(container.state == ContainerState::running ? Qt::PointingHandCursor : Qt::ArrowCursor);
    accessible_text::setName(this, containerRowName(container));
    followExpansion();
    update();
}

QRect DockerContainerRow::lineRect() const
{
    return QRect(0, 0, width(), lineHeight());
}

void DockerContainerRow::toggleExpanded()
{
    // The mouse handler does not check the state itself; this line is what keeps a click from
    // opening a stopped container.
    if (m_container.state != ContainerState::running)
        return;
    // The row grows or shrinks over 0.2 s; shrinking, the charts stay until
    // the row has closed over them.
    const int from = height();
    m_expanded = !m_expanded;
    update();
    disclosure::stateChanged(this, m_expanded);
    // Opening eases to sizeHint(), closing to lineHeight(): while the row closes the charts are
    // still visible, so sizeHint() would still give the open height. Only the callback at the end
    // hides them.
    if (m_expanded) {
        // Chart data is computed for the containers shown: the view brings
        // this one's series in before the charts take them.
        emit expandedChanged();
        // The charts have to be shown before the next line asks for sizeHint(), which counts their
        // height only when they are.
        followExpansion();
        HeightReveal::ease(this, from, sizeHint().height());
    } else {
        // The series may stay until the data is next computed.
        HeightReveal::ease(this, from, lineHeight(), [this] { followExpansion(); });
    }
}

void DockerContainerRow::followExpansion()
{
    // A stopped container keeps its expansion; its charts come back when it runs again.
    const bool show = m_expanded && m_container.state == ContainerState::running;
    // The charts are made at the first opening and then kept, so a row that was never opened
    // carries no chart widgets.
    if (show && !m_charts) {
        m_charts = new QWidget(this);
        m_cpuChart = new TimeSeriesChartView(m_model, m_charts);
        m_memoryChart = new TimeSeriesChartView(m_model, m_charts);
        m_cpuChart->setObjectName(QStringLiteral("containerCpuChart"));
        m_memoryChart->setObjectName(QStringLiteral("containerMemoryChart"));
        auto* layout = new QVBoxLayout(m_charts);
        // sizeHint() adds these margins, the spacing and the two chart heights by hand, so a
        // change here has to be made there too.
        layout->setContentsMargins(chartsInset, 8, 0, 12);
        layout->setSpacing(4);
        m_cpuChart->setFixedHeight(chartHeight);
        m_memoryChart->setFixedHeight(chartHeight);
        layout->addWidget(m_cpuChart);
        layout->addWidget(m_memoryChart);
    }
    if (m_charts) {
        m_charts->setVisible(show);
        if (show) {
            // The shared inputs are copied for each chart, and only title, unit and series differ
            // between the two. Hidden charts are given nothing; they get current data when next
            // shown.
            const TimeSeriesChartInputs in = sharedChartInputs(m_model, m_data);
            TimeSeriesChartInputs cpu = in;
            cpu.title = QStringLiteral("CPU");
            cpu.unit = QStringLiteral("%");
            cpu.series = { containerCpuSeries(m_container.name, m_data) };
            m_cpuChart->setInputs(cpu);
            TimeSeriesChartInputs memory = in;
            memory.title = QStringLiteral("Memory");
            memory.unit = QStringLiteral("MB");
            memory.series = { containerMemorySeries(m_container.name, m_data) };
            m_memoryChart->setInputs(memory);
        }
    }
    // The vertical policy is fixed, so the parent layout must be told that the hint may have
    // changed. If the row's height stays the same no resize event follows, which is why the charts
    // are also placed directly.
    updateGeometry();
    placeCharts();
}

QSize DockerContainerRow::sizeHint() const
{
    // isVisibleTo() asks whether the charts would show if the row did. isVisible() would be false
    // while the row or a parent is hidden, and would give the closed height for an open row.
    const bool show = m_charts && m_charts->isVisibleTo(this);
    // An open row adds 8 + 2 * 200 + 4 + 12 = 424 px to the line.
    return QSize(320, lineHeight() + (show ? 8 + 2 * chartHeight + 4 + 12 : 0));
}

QSize DockerContainerRow::minimumSizeHint() const
{
    return QSize(200, sizeHint().height());
}

void DockerContainerRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCharts();
}

void DockerContainerRow::placeCharts()
{
    // The charts get what is left below the line, and so are uncovered step by step as the row
    // grows. With a line of 42 and a row of 30 the height would be -12, hence the lower bound of
    // 0.
    if (m_charts)
        m_charts->setGeometry(0, lineHeight(), width(), std::max(0, height() - lineHeight()));
}

void DockerContainerRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that was pressed, even if the pointer has left it since.
    // The position test therefore lets a press be called off by moving away, and ignores releases
    // below the line.
    if (event->button() == Qt::LeftButton && lineRect().contains(event->position().toPoint()))
        toggleExpanded();
    QWidget::mouseReleaseEvent(event);
}

void DockerContainerRow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Enter on the number pad arrives with the keypad modifier, so that one is masked out.
    // Ctrl+Return or Shift+Space still count as modified and go to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && plain
        && m_container.state == ContainerState::running) {
        toggleExpanded();
        // A handled key stops here. For a stopped container the state test above fails, so its
        // keys go on to the base class like others.
        return;
    }
    QWidget::keyPressEvent(event);
}

void DockerContainerRow::addAccessibleStates(QAccessible::State& state) const
{
    // A stopped container cannot be opened, so it reports neither an expansion state nor, in
    // accessibleActionName(), a press action.
    if (m_container.state != ContainerState::running)
        return;
    disclosure::addStates(state, m_expanded);
}

QString DockerContainerRow::accessibleActionName() const
{
    return m_container.state == ContainerState::running ? QAccessibleActionInterface::pressAction() : QString();
}

void DockerContainerRow::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF line = lineRect();
    const bool running = m_container.state == ContainerState::running;
    double x = 0;
    if (running)
        icons::paint(painter, QRectF(x + 4, line.center().y() - 4, 8, 8),
            m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
            theme.color(ThemeColor::tertiaryLabel));
    // The slot is taken up even without a chevron, so dots and names line up across rows: the dot
    // starts at 16 and the name at 16 + 7 + 8 = 31.
    x += chevronSlot;
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.color(containerStateColor(m_container.state)));
    painter.drawEllipse(QRectF(x, line.center().y() - stateDot / 2, stateDot, stateDot));
    x += stateDot + 8;

    // The trailing part first, so the name column knows its room.
    double trailing = line.right() - ringRoom;
    QFont small = textFont(TextStyle::caption2);
    small.setPixelSize(10);
    const QFontMetricsF smallMetrics(small);
    // trailing is the right edge of the room still free; each piece drawn moves it left by its
    // width and a gap.
    if (!running) {
        const double w = smallMetrics.horizontalAdvance(m_container.status);
        painter.setFont(small);
        painter.setPen(theme.color(ThemeColor::tertiaryLabel));
        painter.drawText(QRectF(trailing - w, line.top(), w, line.height()), Qt::AlignRight | Qt::AlignVCenter,
            m_container.status);
        trailing -= w + 12;
    } else {
        // Statuses narrower than 60 px all take 60, so the figures beside them start at the same
        // place from row to row. A wider one takes its own width and pushes them left.
        const double statusWidth = std::max(60.0, smallMetrics.horizontalAdvance(m_container.status));
        painter.setFont(small);
        painter.setPen(theme.color(ThemeColor::secondaryLabel));
        painter.drawText(QRectF(trailing - statusWidth, line.top(), statusWidth, line.height()),
            Qt::AlignRight | Qt::AlignVCenter, m_container.status);
        trailing -= statusWidth + 16;
        const QFont figure = monospacedFont(11, QFont::Medium);
        QFont caption = small;
        caption.setPixelSize(9);
        // Draws a value over its caption, both right-aligned, in a column as wide as the wider of
        // them. With trailing at 500 and a width of 40 it fills 460 to 500 and leaves trailing at
        // 444. Since columns are added from the right, "mem" is drawn first and ends up right of
        // "cpu".
        const auto column = [&](const QString& value, const QString& label) {
            const double w = std::max(QFontMetricsF(figure).horizontalAdvance(value), QFontMetricsF(caption).horizontalAdvance(label));
            const double top = line.top() + lineTop;
            painter.setFont(figure);
            painter.setPen(theme.color(ThemeColor::label));
            painter.drawText(QRectF(trailing - w, top, w, QFontMetricsF(figure).height()), Qt::AlignRight, value);
            painter.setFont(caption);
            painter.setPen(theme.color(ThemeColor::tertiaryLabel));
            painter.drawText(QRectF(trailing - w, top + QFontMetricsF(figure).height() + 1, w, QFontMetricsF(caption).height()),
                Qt::AlignRight, label);
            trailing -= w + 16;
        };
        column(detail::containerMemoryText(m_container.memoryUsageMB), QStringLiteral("mem"));
        column(detail::percentText(m_container.cpuPercent), QStringLiteral("cpu"));
    }

    // In a very narrow row the figures can reach past the start of the name, which would make the
    // width negative; it is then 0.
    const double nameWidth = std::max(0.0, trailing - x);
    const QFont name = nameFont(running);
    const QFontMetricsF nameMetrics(name);
    painter.setFont(name);
    painter.setPen(theme.color(running ? ThemeColor::label : ThemeColor::secondaryLabel));
    painter.drawText(QRectF(x, line.top() + lineTop, nameWidth, nameMetrics.height()), Qt::AlignLeft,
        nameMetrics.elidedText(m_container.name, Qt::ElideRight, nameWidth));
    const QFont image = monospacedFont(10);
    const QFontMetricsF imageMetrics(image);
    painter.setFont(image);
    painter.setPen(theme.color(ThemeColor::tertiaryLabel));
    // The offset repeats the sum in lineHeight(): top padding, name height and the 1 px gap.
    painter.drawText(QRectF(x, line.top() + lineTop + nameMetrics.height() + 1, nameWidth, imageMetrics.height()),
        Qt::AlignLeft, imageMetrics.elidedText(detail::shortImageName(m_container.image), Qt::ElideRight, nameWidth));

    // The ring round the line shows keyboard focus, not the focus a click gives.
    QStyleOption option;
    option.initFrom(this);
    if (hasFocus() && option.state & QStyle::State_KeyboardFocusChange) {
        painter.setPen(QPen(theme.text(ThemeColor::accent), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on its path, so insetting by 1 keeps the whole stroke inside the
        // line. It covers the outer 2 px, well within the 6 px of ringRoom.
        painter.drawRoundedRect(line.adjusted(1, 1, -1, -1), 5, 5);
    }
}
