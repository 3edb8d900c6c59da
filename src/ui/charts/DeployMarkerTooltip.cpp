/*
 * Turns a deployment event into rows of text and paints them as a card with a shadow. setEvent
 * stores the event and its two time texts, then resizes the widget; from there measuring and
 * painting both start from layoutLines, which builds the rows afresh for a given card width.
 * cardHeight and rowRects add up the same heights and spacings, so the size the widget asks for
 * and the places where the rows are painted agree. No laid out rows are kept between calls, so a
 * new event leaves no cache to clear.
 */
#include "ui/charts/DeployMarkerTooltip.h"

#include "ui/charts/data/ChartDateText.h"
#include "ui/charts/data/DeployMarkers.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelTheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double contentPadding = 10;
// Both limits are for the card alone. sizeHint adds the shadow room of 8 + 8, so the widget is 236
// to 336 wide.
constexpr double cardMinimumWidth = 220;
constexpr double cardMaximumWidth = 320;

QFont sizedFont(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

} // namespace

// One row of the card: a kind and its text, laid out at a width.
struct DeployMarkerTooltip::Line {
    enum Kind { header, time, divider, repo, tags, container, rest } kind;
    QString text;
    QFont font;
    double height = 0;
};

DeployMarkerTooltip::DeployMarkerTooltip(QWidget* parent)
    : QWidget(parent)
{
    // The card may come to lie under the pointer; letting mouse events through keeps it from
    // taking the hover away from what is below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DeployMarkerTooltip::setEvent(const DeploymentEvent& event, double now)
{
    m_event = event;
    const double at = chartSeconds(event.timestamp);
    m_relative = ChartDateText::shared().relative(at, now);
    m_absolute = ChartDateText::shared().mediumDateTime(at);
    // The event and both time texts have to be set by now, since sizeHint() lays out the rows from
    // them. updateGeometry() only tells a layout, so a card placed by hand needs the resize as
    // well.
    updateGeometry();
    resize(sizeHint());
    update();
}

// The tag change is the only row allowed two lines, so it alone makes the card's height depend on
// the width.
QList<DeployMarkerTooltip::Line> DeployMarkerTooltip::layoutLines(double width) const
{
    const double inner = width - 2 * contentPadding;
    QList<Line> lines;
    auto add = [&](Line::Kind kind, const QString& text, const QFont& font, int maxLines = 1) {
        const QFontMetricsF m(font);
        // With an inner width of 300, a text 450 wide gives ceil(1.5) = 2 lines and one 700 wide
        // gives 3, cut to maxLines. An empty text still takes one line, and the floor of 1 under
        // inner keeps a very narrow card from dividing by zero or a negative width.
        const double lineCount = std::min<double>(maxLines, std::max(1.0, std::ceil(m.horizontalAdvance(text) / std::max(1.0, inner))));
        lines.append({ kind, text, font, m.height() * lineCount });
    };
    add(Line::header, tr("Deployment"), textFont(TextStyle::caption, QFont::DemiBold));
    // The joined text serves measuring and lines(); paintTimeRow draws the parts one by one from
    // the members.
    add(Line::time, m_relative + QStringLiteral(" ") + tr("\u00B7") + QStringLiteral(" ") + m_absolute,
        textFont(TextStyle::caption2, QFont::Medium));
    lines.append({ Line::divider, {}, {}, 1 });
    add(Line::repo, shortenedRepo(m_event.imageRepo), monospacedFont(textPixelSize(TextStyle::caption), QFont::Medium));
    add(Line::tags, formatTags(m_event.tagsFrom) + QStringLiteral("  \u2192  ") + formatTags(m_event.tagsTo),
        monospacedFont(textPixelSize(TextStyle::caption2)), 2);
    // Without containers their divider goes too, so the card does not end in a bare rule.
    if (!m_event.containerNames.isEmpty()) {
        lines.append({ Line::divider, {}, {}, 1 });
        const VisibleContainers visible = visibleContainers(m_event.containerNames);
        for (const QString& name : visible.names)
            add(Line::container, name, monospacedFont(10));
        if (visible.rest > 0)
            add(Line::rest, tr("+%1 more").arg(visible.rest), sizedFont(textFont(TextStyle::caption2), 10));
    }
    return lines;
}

QStringList DeployMarkerTooltip::lines() const
{
    QStringList texts;
    for (const Line& line : layoutLines(cardMaximumWidth))
        if (line.kind != Line::divider)
            texts.append(line.text);
    return texts;
}

// Has to add up heights and spacings as rowRects does, or the space below the last row would
// differ from the content padding.
double DeployMarkerTooltip::cardHeight(const QList<Line>& lines) const
{
    double height = 2 * contentPadding;
    for (qsizetype i = 0; i < lines.size(); ++i)
        height += lines[i].height + rowSpacing(lines, i);
    return height;
}

QSize DeployMarkerTooltip::sizeHint() const
{
    double ideal = 0;
    // The widest text decides the width and the width then decides the height, so the rows are
    // laid out twice. The header's 18 is its 12 wide icon and a gap of 6, as painted. A widest
    // text of 250 gives a card of 270, one of 150 is raised to 220, and one of 400 is held at 320,
    // which leaves 300 for text.
    for (const Line& line : layoutLines(cardMaximumWidth))
        if (line.kind != Line::divider)
            ideal = std::max(ideal, QFontMetricsF(line.font).horizontalAdvance(line.text) + (line.kind == Line::header ? 18 : 0));
    const double width = std::clamp(ideal + 2 * contentPadding, cardMinimumWidth, cardMaximumWidth);
    const QMargins room = shadowMargins();
    return { int(std::ceil(width)) + room.left() + room.right(),
        int(std::ceil(cardHeight(layoutLines(width)))) + room.top() + room.bottom() };
}

int DeployMarkerTooltip::heightForWidth(int width) const
{
    const QMargins room = shadowMargins();
    // A widget of 236 holds a card of 236 - 16 = 220. One narrower than its shadow room would give
    // a card of zero or less, hence the floor of 1.
    const double card = std::max(1, width - room.left() - room.right());
    return int(std::ceil(cardHeight(layoutLines(card)))) + room.top() + room.bottom();
}

QRectF DeployMarkerTooltip::cardRect() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

QList<QRectF> DeployMarkerTooltip::rowRects(double cardWidth) const
{
    const QList<Line> lines = layoutLines(cardWidth);
    QList<QRectF> rects;
    double y = contentPadding;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A first row 15 high lies from 10 to 25; the next one, with a spacing of 6, starts at 31.
        y += rowSpacing(lines, i);
        rects.append(QRectF(contentPadding, y, cardWidth - 2 * contentPadding, lines[i].height));
        y += lines[i].height;
    }
    return rects;
}

// The space above a row: 2 between container rows, 6 elsewhere.
double DeployMarkerTooltip::rowSpacing(const QList<Line>& lines, qsizetype i)
{
    // The first row already has the content padding above it.
    if (i == 0)
        return 0;
    const bool listed = lines[i].kind == Line::container || lines[i].kind == Line::rest;
    // The first container follows a divider and so gets 6; later ones and the row that counts the
    // rest get 2.
    return listed && lines[i - 1].kind != Line::divider ? 2 : 6;
}

void DeployMarkerTooltip::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    constexpr double radius = 10;
    paintShadow(painter, card, radius, QColor(0, 0, 0, 38), 8, QPointF(0, 3));
    // A thick material: the window colour under the translucent material, so
    // that the chart below never shows through the texts.
    const QPainterPath shape = roundedShape(card, radius);
    painter.fillPath(shape, theme.color(ThemeColor::window));
    painter.fillPath(shape, theme.color(ThemeColor::material));
    painter.setPen(QPen(withOpacity(theme.color(ThemeColor::label), 0.08), 0.5));
    painter.setBrush(Qt::NoBrush);
    // A pen 0.5 wide is centred on its path, so moving the path in by 0.25 keeps the whole stroke
    // on the card.
    painter.drawPath(roundedShape(card.adjusted(0.25, 0.25, -0.25, -0.25), radius));

    // From here on drawing is in card coordinates, as rowRects gives them. Both calls below get
    // the same width, so that rows[i] belongs to lines[i].
    painter.translate(card.topLeft());
    const QList<Line> lines = layoutLines(card.width());
    const QList<QRectF> rows = rowRects(card.width());
    const double inner = card.width() - 2 * contentPadding;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const QRectF box = rows[i];
        const double y = box.top();
        painter.setFont(line.font);
        switch (line.kind) {
        case Line::header:
            icons::paint(painter, QRectF(contentPadding, y, 12, line.height), QStringLiteral("shippingbox.fill"),
                theme.text(ThemeColor::accent));
            painter.setPen(theme.color(ThemeColor::label));
            painter.drawText(box.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, line.text);
            break;
        case Line::time:
            paintTimeRow(painter, box, line.font, theme);
            break;
        case Line::divider:
            painter.fillRect(QRectF(contentPadding, y, inner, 1), withOpacity(theme.color(ThemeColor::separator), 0.5));
            break;
        case Line::repo:
            painter.setPen(theme.color(ThemeColor::label));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(line.font).elidedText(line.text, Qt::ElideMiddle, inner));
            break;
        case Line::tags: {
            // Wraps to a second line; what does not fit there is cut in the middle.
            const QFontMetricsF m(line.font);
            painter.setPen(theme.color(ThemeColor::secondaryLabel));
            if (m.horizontalAdvance(line.text) <= inner) {
                painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, line.text);
            } else {
                // Grows the first line by one character until the next would not fit. It starts at
                // 1, so even a tiny card puts something there. If 40 characters fit, left(40) goes
                // on the first line and mid(40) on the second, whose height layoutLines has
                // reserved.
                qsizetype cut = 1;
                while (cut < line.text.size() && m.horizontalAdvance(line.text.left(cut + 1)) <= inner)
                    ++cut;
                painter.drawText(QRectF(contentPadding, y, inner, m.height()), Qt::AlignLeft | Qt::AlignVCenter, line.text.left(cut));
                painter.drawText(QRectF(contentPadding, y + m.height(), inner, m.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    m.elidedText(line.text.mid(cut), Qt::ElideMiddle, inner));
            }
            break;
        }
        case Line::container:
            painter.setPen(theme.color(ThemeColor::secondaryLabel));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(line.font).elidedText(line.text, Qt::ElideMiddle, inner));
            break;
        case Line::rest:
            painter.setPen(theme.color(ThemeColor::tertiaryLabel));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, line.text);
            break;
        }
    }
}

// The relative time in the label colour, the dot in the tertiary one and
// the absolute time in the secondary one; the absolute time gives way first.
void DeployMarkerTooltip::paintTimeRow(QPainter& painter, const QRectF& box, const QFont& font, const TarnelTheme& theme) const
{
    const QFontMetricsF m(font);
    const QString dot = tr("\u00B7");
    const QString parts[] = { m.elidedText(m_relative, Qt::ElideRight, box.width()), dot, m_absolute };
    const ThemeColor colors[] = { ThemeColor::label, ThemeColor::tertiaryLabel, ThemeColor::secondaryLabel };
    double x = box.left();
    // In a box from 10 to 210, a relative time 60 wide moves x to 74 and a dot 3 wide moves it to
    // 81, which leaves 129 for the absolute time. Once x reaches the right edge, the parts still
    // to come are dropped.
    for (int i = 0; i < 3 && x < box.right(); ++i) {
        const QString text = m.elidedText(parts[i], Qt::ElideRight, box.right() - x);
        painter.setPen(theme.color(colors[i]));
        painter.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += m.horizontalAdvance(text) + 4;
    }
}
