/*
 * Draws the time range chips and turns clicks, arrow keys and accessible choices into the
 * rangeChosen signal. User input does not move the selection by itself: the receiver has to call
 * setSelected, which slides the highlight and tells the accessibility side. Chip positions are
 * computed from the font on each use, so painting and hit testing share one layout.
 */
#include "ui/dashboard/RangeChipGroup.h"

#include "ui/dashboard/GaugePainting.h"
#include "ui/shell/ChoiceRowAccessible.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include <cmath>
#include <utility>

namespace {

QFont chipFont()
{
    QFont font = textFont(TextStyle::caption, QFont::DemiBold);
    font.setPixelSize(11);
    return font;
}

} // namespace

RangeChipGroup::RangeChipGroup(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("rangeChips"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Before the name: naming asks for the interface, which Qt then keeps.
    ChoiceRowAccessible::install();
    setAccessibleName(tr("Time range"));
    // A child, so that whoever waits for the view's animations finds it.
    m_move.setParent(this);
    m_move.setDuration(200);
    m_move.setEasingCurve(QEasingCurve::Linear); // chipHighlightRect eases
    m_move.setStartValue(0.0);
    m_move.setEndValue(1.0);
    connect(&m_move, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

RangeChipLayout RangeChipGroup::chipLayout() const
{
    return rangeChipLayout(QFontMetricsF(chipFont()));
}

void RangeChipGroup::setSelected(TimeRange range)
{
    if (range == m_selected)
        return;
    // Taken before the selection and the animation change, because highlightRect depends on both.
    // During a slide it gives the position reached so far, so a second change continues from there
    // instead of jumping.
    m_from = highlightRect();
    const TimeRange previous = std::exchange(m_selected, range);
    // Starting a running animation has no effect, so it is stopped first to begin again at 0. When
    // the widget is hidden or motion is reduced it stays stopped, and the highlight is at the new
    // chip at once.
    m_move.stop();
    if (isVisible() && !TarnelThemeRoot::reduceMotionEnabled())
        m_move.start();
    update();
    const QList<TimeRange> ranges = allTimeRanges();
    // Sent after m_selected has changed, so a reader that asks for chosenIndex in response gets
    // the new chip.
    ChoiceRowAccessible::choiceMoved(this, int(ranges.indexOf(previous)), int(ranges.indexOf(range)));
}

QStringList RangeChipGroup::choiceTitles() const
{
    QStringList titles;
    for (const RangeChip& chip : chipLayout().chips)
        titles.append(chip.label);
    return titles;
}

int RangeChipGroup::chosenIndex() const
{
    return int(allTimeRanges().indexOf(m_selected));
}

QRect RangeChipGroup::choiceRect(int index) const
{
    const QList<RangeChip> chips = chipLayout().chips;
    // An index outside the chips gives an empty rectangle. The index counts chips here and ranges
    // in chosenIndex and chooseByUser, so both lists have to keep the same order.
    return index >= 0 && index < chips.size() ? chips[index].rect.toAlignedRect() : QRect();
}

void RangeChipGroup::chooseByUser(int index)
{
    const QList<TimeRange> ranges = allTimeRanges();
    if (index >= 0 && index < ranges.size())
        Q_EMIT rangeChosen(ranges[index]);
}

QRectF RangeChipGroup::highlightRect() const
{
    const QRectF target = chipLayout().rectOf(m_selected);
    // m_from has a meaning only during a slide; at rest the highlight is exactly the selected
    // chip.
    if (!isMoving())
        return target;
    return chipHighlightRect(m_from, target, m_move.currentValue().toDouble());
}

QSize RangeChipGroup::sizeHint() const
{
    const QSizeF size = chipLayout().size;
    // Rounded up, so that a fractional layout is not cut at the right or bottom edge.
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void RangeChipGroup::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const RangeChipLayout layout = chipLayout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Uses the exact layout size rather than the widget's rectangle, which sizeHint rounds up to
    // whole pixels.
    const QRectF group(QPointF(0, 0), layout.size);
    const double radius = group.height() / 2;
    paintGlassBackground(painter, roundedShape(group, radius), theme);
    const double w = theme.hairlineWidth;
    painter.setPen(QPen(theme.hairline, w));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedShape(group.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2));

    // Painted before the labels, which have to lie on top of it.
    const QRectF highlight = highlightRect();
    paintCapsule(painter, highlight, theme.color(ThemeColor::accentFill));
    painter.setFont(chipFont());
    for (const RangeChip& chip : layout.chips) {
        // A label takes the selected colour once the highlight covers most of it.
        const bool selected = chip.range == m_selected && (!isMoving() || highlight.intersected(chip.rect).width() > chip.rect.width() / 2);
        painter.setPen(theme.color(selected ? ThemeColor::onAccent : ThemeColor::secondaryLabel));
        painter.drawText(chip.rect, Qt::AlignCenter, chip.label);
    }
    // The ring shows keyboard focus, not the focus a click gives.
    QStyleOption state;
    state.initFrom(this);
    // initFrom carries over whether the window's focus last moved by keyboard; hasFocus alone
    // would also show the ring after other focus changes.
    if (hasFocus() && state.state & QStyle::State_KeyboardFocusChange) {
        painter.setPen(QPen(theme.text(ThemeColor::accent), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedShape(group.adjusted(1, 1, -1, -1), radius - 1));
    }
}

void RangeChipGroup::keyPressEvent(QKeyEvent* event)
{
    // Left and right choose the neighbouring range.
    const QList<TimeRange> ranges = allTimeRanges();
    const qsizetype at = ranges.indexOf(m_selected);
    // There is no wrapping: at the first or last range the key goes on to QWidget, which leaves it
    // to the parent.
    if (event->key() == Qt::Key_Left && at > 0) {
        Q_EMIT rangeChosen(ranges[at - 1]);
        return;
    }
    if (event->key() == Qt::Key_Right && at + 1 < ranges.size()) {
        Q_EMIT rangeChosen(ranges[at + 1]);
        return;
    }
    QWidget::keyPressEvent(event);
}

void RangeChipGroup::mousePressEvent(QMouseEvent* event)
{
    // Remembers the chip under a left press. Another button, or a press between chips, clears it,
    // so the release that follows chooses nothing.
    m_pressed = event->button() == Qt::LeftButton ? chipLayout().rangeAt(event->position()) : std::nullopt;
    event->accept();
}

void RangeChipGroup::mouseReleaseEvent(QMouseEvent* event)
{
    const std::optional<TimeRange> pressed = std::exchange(m_pressed, std::nullopt);
    // A choice needs press and release on the same chip, so sliding off before release cancels it.
    // Testing pressed first matters, because two empty results would compare equal.
    if (pressed && chipLayout().rangeAt(event->position()) == pressed)
        Q_EMIT rangeChosen(*pressed);
    event->accept();
}

void RangeChipGroup::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    ChoiceRowAccessible::focusEntered(this);
}
