/*
 * Lays out the header bar by hand, without a QLayout: relayout() measures the parts, has
 * placeAlertsHeader() work out their rectangles and applies them. Resizes, and layout, font or
 * style events, lead back to it. The size hints run the same calculation for other widths, so the
 * height reported to the parent layout agrees with the placement made at that width.
 */
#include "ui/shell/AlertsHeader.h"

#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/ThemedLabel.h"

#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// A picker's title, just before it, as the platform shows a labelled picker.
QLabel* titleFor(QComboBox* picker, QWidget* parent)
{
    // The text is read once, here, so the picker needs its accessible name before it is handed to
    // the header.
    auto* title = new ThemedLabel(picker->accessibleName(), ThemeColor::label, std::nullopt, parent);
    title->setObjectName(picker->objectName() + QStringLiteral("Title"));
    title->setBuddy(picker);
    return title;
}

} // namespace

AlertsHeader::AlertsHeader(Parts parts, QWidget* parent)
    : QWidget(parent)
    , m_parts(parts)
{
    setObjectName(QStringLiteral("alertsHeader"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The titles are made between the parts so that the children follow reading order. All of them
    // must exist before relayout(), which measures both titles.
    m_parts.count->setParent(this);
    m_severityTitle = titleFor(m_parts.severity, this);
    m_parts.severity->setParent(this);
    m_categoryTitle = titleFor(m_parts.category, this);
    m_parts.category->setParent(this);
    m_parts.markAllRead->setParent(this);
    m_parts.clearAll->setParent(this);
    relayout();
}

AlertsHeaderParts AlertsHeader::sizes() const
{
    // The pickers give their minimum hints because the placement decides how far to widen them;
    // the other parts get exactly what they ask for.
    return { m_parts.count->sizeHint(), m_severityTitle->sizeHint(), m_parts.severity->minimumSizeHint(),
        m_categoryTitle->sizeHint(), m_parts.category->minimumSizeHint(), m_parts.markAllRead->sizeHint(),
        m_parts.clearAll->sizeHint() };
}

void AlertsHeader::relayout()
{
    m_placement = placeAlertsHeader(width(), sizes());
    m_parts.count->setGeometry(m_placement.count);
    m_severityTitle->setVisible(m_placement.showsTitles);
    m_categoryTitle->setVisible(m_placement.showsTitles);
    m_severityTitle->setGeometry(m_placement.severityTitle);
    m_categoryTitle->setGeometry(m_placement.categoryTitle);
    m_parts.severity->setGeometry(m_placement.severity);
    m_parts.category->setGeometry(m_placement.category);
    m_parts.markAllRead->setGeometry(m_placement.markAllRead);
    m_parts.clearAll->setGeometry(m_placement.clearAll);
    // Asks the parent layout for a new height only when the current one is wrong. Once the bar has
    // the height it needs, the resulting resize ends here instead of asking again.
    if (m_placement.height != height())
        updateGeometry();
}

QSize AlertsHeader::sizeHint() const
{
    const AlertsHeaderParts parts = sizes();
    const int width = alertsHeaderPreferredWidth(parts);
    return { width, placeAlertsHeader(width, parts).height };
}

QSize AlertsHeader::minimumSizeHint() const
{
    const AlertsHeaderParts parts = sizes();
    const int width = alertsHeaderMinimumWidth(parts);
    return { width, placeAlertsHeader(width, parts).height };
}

int AlertsHeader::heightForWidth(int width) const
{
    return placeAlertsHeader(width, sizes()).height;
}

void AlertsHeader::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.fillRect(rect(), theme.color(ThemeColor::material));
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme.color(ThemeColor::separator));
}

void AlertsHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool AlertsHeader::event(QEvent* event)
{
    // A part that asks for another size (a new font, a longer count) moves the rest.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange
        || event->type() == QEvent::StyleChange)
        relayout();
    // With no layout installed, a child's changed size hint arrives as a LayoutRequest, which is
    // why this handler has to place the parts itself.
    return QWidget::event(event);
}
