/*
 * Builds the Alerts page and keeps it in step with the model. Model changes pass through the
 * coalescer, while filter and theme changes call refresh() directly; refresh() reads the alerts
 * and filters afresh, fills the list and picks the page of the stack to show. User actions go the
 * other way, straight to the model, and come back as change signals. The list view keeps its
 * delegate's row width equal to the viewport's and narrows hit testing to the cards.
 */
#include "ui/shell/AlertsView.h"

#include "app/AppViewModel.h"
#include "ui/shell/AlertListModel.h"
#include "ui/shell/AlertRowDelegate.h"
#include "ui/shell/AlertsHeader.h"
#include "ui/shell/AlertsCoverageView.h"
#include "ui/shell/ChangeCoalescer.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/PlainText.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

AlertListView::AlertListView(AppViewModel& model, QWidget* parent)
    : QListView(parent)
    , m_alerts(new AlertListModel(model, this))
    , m_delegate(new AlertRowDelegate(model, *m_alerts, this))
{
    setObjectName(QStringLiteral("alertList"));
    setAccessibleName(QStringLiteral("Alerts"));
    setModel(m_alerts);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    // Rows may differ in height, so the view must ask for each row's size instead of reusing the
    // first one's.
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
}

QModelIndex AlertListView::indexAt(const QPoint& point) const
{
    const QModelIndex index = QListView::indexAt(point);
    if (!index.isValid())
        return index;
    // The base class accepts a point anywhere in the row's rectangle. The delegate's layout for
    // that rectangle, in viewport coordinates, tells where the card itself lies, and a point
    // beside it becomes an invalid index. The view's own mouse handling uses indexAt(), so clicks
    // and hover follow this too.
    const AlertRowLayout card = m_delegate->layoutAt(visualRect(index), index.row());
    return card.card.contains(QPointF(point)) ? index : QModelIndex();
}

void AlertListView::resizeEvent(QResizeEvent* event)
{
    // The delegate needs the new width before the base class handles the resize, or rows could be
    // measured at the old one.
    m_delegate->setRowWidth(viewport()->width());
    QListView::resizeEvent(event);
}

bool AlertListView::viewportEvent(QEvent* event)
{
    // The viewport narrows when the scroll bar appears: rows follow its width,
    // or the cards are cut off at the right.
    if (event->type() == QEvent::Resize && m_delegate->rowWidth() != viewport()->width()) {
        // Row heights can depend on the width, so the items are laid out again, but later rather
        // than inside the resize. The width check spares that work when only the height changed.
        m_delegate->setRowWidth(viewport()->width());
        scheduleDelayedItemsLayout();
    }
    return QListView::viewportEvent(event);
}

AlertsView::AlertsView(AppViewModel& model, QWidget* parent)
    : WorkspaceBackground(parent)
    , m_model(model)
    , m_changes(new ChangeCoalescer(this))
{
    setObjectName(QStringLiteral("alertsView"));
    m_noServers = makeEmptyState(QStringLiteral("server.rack"), QStringLiteral("No servers yet"),
        QStringLiteral("Add a server to start monitoring."));
    m_noMatch = makeEmptyState(QStringLiteral("line.3.horizontal.decrease.circle"),
        QStringLiteral("No alerts match these filters"), QString());
    m_list = new AlertListView(model);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            m_model.openAlert(m_list->alerts().alertAt(index.row()));
    });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid())
            m_model.openAlert(m_list->alerts().alertAt(index.row()));
    });
    // The stack takes ownership of the pages added to it. The coverage page is not among them, as
    // refresh() makes it when needed.
    m_stack = new QStackedWidget;
    m_stack->addWidget(m_noServers);
    m_stack->addWidget(m_noMatch);
    m_stack->addWidget(m_list);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(m_stack, 1);

    m_changes->watch(&m_model, &AppViewModel::alertsChanged);
    m_changes->watch(&m_model, &AppViewModel::serversChanged);
    connect(m_changes, &ChangeCoalescer::changed, this, &AlertsView::refresh);
    // The empty-state symbols are pixmaps drawn in a theme colour, so a theme change has to draw
    // them again. Without a theme root there is no signal to follow.
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, &AlertsView::refresh);
    // The first fill comes last because refresh() uses the header's widgets, the list and the
    // stack.
    refresh();
}

QWidget* AlertsView::makeHeader()
{
    m_count = plain_text::label();
    m_count->setObjectName(QStringLiteral("alertCount"));
    m_count->setFont(textFont(TextStyle::caption));
    m_count->setForegroundRole(QPalette::PlaceholderText);

    m_severity = new QComboBox;
    m_severity->setObjectName(QStringLiteral("severityFilter"));
    m_severity->setAccessibleName(QStringLiteral("Severity"));
    // The first entry carries no data, which is how severity() and category() recognise that no
    // filter is set.
    m_severity->addItem(QStringLiteral("All Severities"));
    for (const AlertSeverity severity : allAlertSeverities())
        m_severity->addItem(alertSeverityLabel(severity), int(severity));
    m_category = new QComboBox;
    m_category->setObjectName(QStringLiteral("categoryFilter"));
    m_category->setAccessibleName(QStringLiteral("Category"));
    m_category->addItem(QStringLiteral("All Categories"));
    for (const AlertCategory category : allAlertCategories())
        m_category->addItem(alertCategoryLabel(category), int(category));
    // Connected only after both pickers are filled: adding the first entry to an empty combo box
    // changes its current index, and refresh() would then run before the buttons exist.
    connect(m_severity, &QComboBox::currentIndexChanged, this, &AlertsView::refresh);
    connect(m_category, &QComboBox::currentIndexChanged, this, &AlertsView::refresh);

    m_markAllRead = new QPushButton(QStringLiteral("Mark All Read"));
    m_markAllRead->setObjectName(QStringLiteral("markAllRead"));
    connect(m_markAllRead, &QPushButton::clicked, this, [this] { m_model.markAllAlertsRead(); });
    m_clearAll = new QPushButton(QStringLiteral("Clear All"));
    m_clearAll->setObjectName(QStringLiteral("clearAll"));
    setButtonDestructive(m_clearAll);
    connect(m_clearAll, &QPushButton::clicked, this, [this] { m_model.clearAlerts(); });

    m_header = new AlertsHeader({ m_count, m_severity, m_category, m_markAllRead, m_clearAll });
    return m_header;
}

QWidget* AlertsView::makeEmptyState(const QString& icon, const QString& title, const QString& subtitle)
{
    auto* state = new QWidget;
    state->setObjectName(QStringLiteral("emptyState"));
    auto* symbol = plain_text::label();
    symbol->setObjectName(QStringLiteral("emptySymbol"));
    // Only the symbol's name is kept here; refresh() finds the label by its object name and draws
    // the pixmap for the current theme and pixel ratio.
    symbol->setProperty("symbol", icon);
    symbol->setAlignment(Qt::AlignCenter);
    auto* heading = plain_text::label(title);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setFont(textFont(TextStyle::title3));
    heading->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(state);
    layout->setSpacing(12);
    // This stretch and the one at the end share the spare height, which keeps the content centred
    // vertically.
    layout->addStretch();
    layout->addWidget(symbol);
    layout->addWidget(heading);
    if (!subtitle.isEmpty()) {
        auto* text = plain_text::label(subtitle);
        text->setObjectName(QStringLiteral("emptySubtitle"));
        text->setAlignment(Qt::AlignCenter);
        text->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(text);
    }
    layout->addStretch();
    return state;
}

QString AlertsView::emptyStateTitle() const
{
    // Looks only inside the page now shown, so a page with no label of this name gives an empty
    // string.
    if (auto* title = m_stack->currentWidget()->findChild<QLabel*>(QStringLiteral("emptyTitle")))
        return title->text();
    return {};
}

std::optional<AlertSeverity> AlertsView::severity() const
{
    const QVariant value = m_severity->currentData();
    // Validity is tested rather than the number, because an enum value of 0 is a real choice.
    return value.isValid() ? std::optional<AlertSeverity>(AlertSeverity(value.toInt())) : std::nullopt;
}

std::optional<AlertCategory> AlertsView::category() const
{
    const QVariant value = m_category->currentData();
    return value.isValid() ? std::optional<AlertCategory>(AlertCategory(value.toInt())) : std::nullopt;
}

void AlertsView::setSeverityFilter(std::optional<AlertSeverity> severity)
{
    // Row 0 is the "All" entry, so value 2 selects row 3. This holds only while
    // allAlertSeverities() lists the values in order from 0 without gaps. A changed index triggers
    // refresh() through the picker's signal.
    m_severity->setCurrentIndex(severity ? int(*severity) + 1 : 0);
}

void AlertsView::setCategoryFilter(std::optional<AlertCategory> category)
{
    // The same mapping from value to row, with the same need for allAlertCategories() to run in
    // order from 0.
    m_category->setCurrentIndex(category ? int(*category) + 1 : 0);
}

void AlertsView::refresh()
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const QList<MonitorAlert>& alerts = m_model.alerts();
    // The count and both buttons go by all alerts, not the filtered ones. With 12 alerts and
    // filters that match none, the count is still made from 12 and "Clear All" stays enabled.
    m_count->setText(alertCountText(alerts.size()));
    m_markAllRead->setEnabled(m_model.unreadAlertCount() > 0);
    m_clearAll->setEnabled(!alerts.isEmpty());

    QList<MonitorAlert> filtered = filterAlerts(alerts, severity(), category());
    const AlertsContent content = alertsContent(!m_model.servers().isEmpty(), !alerts.isEmpty(), !filtered.isEmpty());
    // The list is emptied whenever another page is shown, so it holds no rows left from an earlier
    // state.
    m_list->alerts().setAlerts(content == AlertsContent::list ? std::move(filtered) : QList<MonitorAlert>());

    // A fresh coverage summary each time it comes into view: its list starts collapsed.
    if (content != AlertsContent::coverage && m_coverage) {
        // Removing a page from the stack does not delete it. Deletion waits for the event loop,
        // and the pointer is cleared now so that the next visit makes a new page.
        m_stack->removeWidget(m_coverage);
        m_coverage->deleteLater();
        m_coverage = nullptr;
    }
    // An existing page is kept across refreshes, so a model change does not collapse a list the
    // user has expanded. A new one must join the stack before the switch below can select it.
    if (content == AlertsContent::coverage && !m_coverage) {
        m_coverage = new AlertsCoverageView(m_model);
        m_stack->addWidget(m_coverage);
    }
    for (QWidget* state : { m_noServers, m_noMatch }) {
        auto* symbol = state->findChild<QLabel*>(QStringLiteral("emptySymbol"));
        symbol->setPixmap(icons::pixmap(symbol->property("symbol").toString(), 36,
            theme.color(ThemeColor::tertiaryLabel), devicePixelRatioF()));
    }
    switch (content) {
    case AlertsContent::noServers: m_stack->setCurrentWidget(m_noServers); break;
    case AlertsContent::coverage: m_stack->setCurrentWidget(m_coverage); break;
    case AlertsContent::noMatch: m_stack->setCurrentWidget(m_noMatch); break;
    case AlertsContent::list: m_stack->setCurrentWidget(m_list); break;
    }
    m_content = content;
}
