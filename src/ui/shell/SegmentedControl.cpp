/*
 * Draws a row of equally wide segments and moves the selection between them. Clicks and arrow keys
 * go through choose(), which emits chosen(); the owner's setSelected() does not emit. Both reject
 * an index out of range or already selected, then meet in select(), which stores the index,
 * repaints and reports the move to accessibility. Painting and hit testing share segmentRect(), so
 * what is drawn is what a click finds.
 */
#include "ui/shell/SegmentedControl.h"

#include "ui/shell/ChoiceRowAccessible.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace {

constexpr int segmentPadding = 12;
constexpr int controlHeight = 24;

} // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent)
    , m_titles(titles)
{
    // Strong focus takes both Tab and clicks, which the arrow keys depend on. The font is set here
    // because sizeHint() measures the titles with it.
    setFocusPolicy(Qt::StrongFocus);
    setFont(textFont(TextStyle::callout));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ChoiceRowAccessible::install();
}

void SegmentedControl::setSelected(int index)
{
    if (index < 0 || index >= m_titles.size() || index == m_selected)
        return;
    select(index);
}

// Expects an index already checked by the caller. The new index is stored before accessibility
// hears of the move, so a query made in answer finds the new selection.
void SegmentedControl::select(int index)
{
    const int previous = std::exchange(m_selected, index);
    update();
    ChoiceRowAccessible::choiceMoved(this, previous, index);
}

QSize SegmentedControl::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& title : m_titles)
        widest = std::max(widest, metrics.horizontalAdvance(title));
    // Every segment gets the widest title's width, so the titles fit equal shares: four titles,
    // the widest 40, give 4 * (40 + 24) = 256.
    return QSize(int(m_titles.size()) * (widest + 2 * segmentPadding), controlHeight);
}

// Both edges come from the same formula, so neighbours share an edge without gap or overlap and
// rounding never adds up: a width of 100 in three segments splits at 33 and 66, giving widths of
// 33, 33 and 34. The count is at least 1 to keep an empty row from dividing by zero.
QRect SegmentedControl::segmentRect(int index) const
{
    const int count = std::max<int>(1, int(m_titles.size()));
    const int left = width() * index / count;
    const int right = width() * (index + 1) / count;
    return QRect(left, 0, right - left, height());
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled (a form while it is busy): the whole control faded.
    if (!isEnabled())
        painter.setOpacity(0.45);
    // The half pixel inset centres the one pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = 6;
    painter.setPen(QPen(withOpacity(theme.color(ThemeColor::label), theme.isDark() ? 0.5 : 0.48), 1));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawPath(roundedShape(face, radius));

    // The fill lies 2 inside its segment, and its corner radius is smaller by the same 2, so its
    // curve runs parallel to the outline's.
    const QRectF selected = QRectF(segmentRect(m_selected)).adjusted(2, 2, -2, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.color(ThemeColor::accentFill));
    painter.drawPath(roundedShape(selected, radius - 2));

    for (int i = 0; i < m_titles.size(); ++i) {
        // A separator sits on a segment's left edge, so the first has none. With four segments and
        // the second selected, only the one before the fourth is drawn.
        const QRect segment = segmentRect(i);
        // Thin separators between unselected neighbours.
        if (i > 0 && i != m_selected && i - 1 != m_selected) {
            painter.setPen(QPen(theme.color(ThemeColor::separator), 1));
            painter.drawLine(QPointF(segment.left() + 0.5, 6), QPointF(segment.left() + 0.5, height() - 6));
        }
        painter.setPen(theme.color(i == m_selected ? ThemeColor::onAccent : ThemeColor::label));
        painter.drawText(segment, Qt::AlignCenter, m_titles[i]);
    }
    // The ring shows keyboard focus, not the focus a click gives.
    QStyleOption state;
    state.initFrom(this);
    if (hasFocus() && state.state & QStyle::State_KeyboardFocusChange) {
        painter.setPen(QPen(theme.text(ThemeColor::accent), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedShape(QRectF(rect()).adjusted(1, 1, -1, -1), radius));
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event)
{
    for (int i = 0; i < m_titles.size(); ++i)
        if (segmentRect(i).contains(event->position().toPoint()))
            choose(i);
}

// The arrows stop at the ends instead of wrapping: at an end the clamped index equals the
// selection and choose() ignores it. Other keys go to the base class, so that the parent can still
// receive them.
void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left)
        choose(std::max(0, m_selected - 1));
    else if (event->key() == Qt::Key_Right)
        choose(std::min(int(m_titles.size()) - 1, m_selected + 1));
    else
        QWidget::keyPressEvent(event);
}

void SegmentedControl::choose(int index)
{
    if (index < 0 || index >= m_titles.size() || index == m_selected)
        return;
    // The selection moves before the signal, so a slot reading selected() gets the new index, and
    // one calling setSelected() with it returns at once.
    select(index);
    Q_EMIT chosen(index);
}

void SegmentedControl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    ChoiceRowAccessible::focusEntered(this);
}
