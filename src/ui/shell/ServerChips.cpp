/*
 * Paints server chips and arranges them in a grid whose column count follows its width. A chip
 * takes its click behaviour from QAbstractButton and adds only its look and size. The grid lays
 * its chips out again when one is added or its width changes, while heightForWidth() tells the
 * layout above how tall that arrangement will be. Both use columnsFor() and chipHeight(), so the
 * promised height matches the placed rows.
 */
#include "ui/shell/ServerChips.h"

#include "ui/shell/TarnelThemeRoot.h"

#include <QPainter>

ServerChip::ServerChip(const QString& name, const QColor& dotColor, bool fillsWidth, QWidget* parent)
    : QAbstractButton(parent)
    , m_dot(dotColor)
    , m_fillsWidth(fillsWidth)
{
    setText(name);
    setObjectName(QStringLiteral("serverChip"));
    setCursor(Qt::PointingHandCursor);
    setFont(textFont(TextStyle::body));
    setAccessibleName(name);
    setSizePolicy(fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ServerChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The dot is 8 wide, then a gap of 8, then the name with 2 to spare; paintEvent() starts the
    // name at the same 16. A name 60 wide asks for 78.
    return QSize(8 + 8 + metrics.horizontalAdvance(text()) + 2, std::max(18, metrics.height() + 2));
}

void ServerChip::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal centre = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dot);
    painter.drawEllipse(QRectF(0, centre - 4, 8, 8));
    painter.setFont(font());
    painter.setPen(theme.color(isDown() ? ThemeColor::secondaryLabel : ThemeColor::label));
    const QRectF name(16, 0, width() - 16, height());
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
        fontMetrics().elidedText(text(), Qt::ElideRight, int(name.width())));
    if (hasFocus()) {
        painter.setPen(QPen(theme.text(ThemeColor::accent), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

ChipGrid::ChipGrid(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chipGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts consult heightForWidth() when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The grid becomes the chip's parent and so deletes it. Nothing takes a chip off the list again,
// so it must live as long as the grid.
void ChipGrid::addChip(ServerChip* chip)
{
    chip->setParent(this);
    m_chips.append(chip);
    place();
    // Another chip can add a row, so the layout has to ask for the size again.
    updateGeometry();
}

int ChipGrid::columnsFor(int width)
{
    // n columns need n * 190 + (n - 1) * 10, which is n * 200 - 10; adding one spacing to the
    // width makes this a plain division. A width of 390 gives 2, 389 gives 1, and anything
    // narrower still gives 1.
    return std::max(1, (width + columnSpacing) / (minimumColumnWidth + columnSpacing));
}

int ChipGrid::chipHeight() const
{
    // The first chip's height serves for all rows.
    return m_chips.isEmpty() ? 0 : m_chips.first()->sizeHint().height();
}

int ChipGrid::heightForWidth(int width) const
{
    if (m_chips.isEmpty())
        return 0;
    const int columns = columnsFor(width);
    // Rounds up, so a part-filled last row counts: 5 chips in 2 columns take 3 rows, which at a
    // chip height of 20 makes 60 + 2 * 9 = 78.
    const int rows = int((m_chips.size() + columns - 1) / columns);
    return rows * chipHeight() + (rows - 1) * rowSpacing;
}

QSize ChipGrid::sizeHint() const
{
    return QSize(minimumColumnWidth * 2 + columnSpacing, heightForWidth(minimumColumnWidth * 2 + columnSpacing));
}

QSize ChipGrid::minimumSizeHint() const
{
    // The height follows the width (heightForWidth); a one-column minimum
    // would make every layout above it as tall as the whole list.
    return QSize(minimumColumnWidth, chipHeight());
}

void ChipGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void ChipGrid::place()
{
    const int columns = columnsFor(width());
    // Cells share the width left after the gaps: 600 holds 3 columns of (600 - 20) / 3 = 193,
    // starting at 0, 203 and 406. The odd pixel stays at the right.
    const int cellWidth = (width() - (columns - 1) * columnSpacing) / columns;
    const int height = chipHeight();
    for (int i = 0; i < m_chips.size(); ++i) {
        const int column = i % columns;
        const int row = i / columns;
        m_chips[i]->setGeometry(column * (cellWidth + columnSpacing), row * (height + rowSpacing), cellWidth, height);
        // Changing a widget's parent hides it, so a newly added chip must be shown explicitly.
        m_chips[i]->show();
    }
}
