#include "ui/charts/DeployMarkerTooltip.h"

#include "ui/charts/data/ChartDateText.h"
#include "ui/charts/data/DeployMarkers.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelTheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double padding = 10;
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
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DeployMarkerTooltip::setEvent(const DeploymentEvent& event, double now)
{
    m_event = event;
    const double at = double(event.timestamp.toMSecsSinceEpoch()) / 1000.0;
    m_relative = ChartDateText::shared().relative(at, now);
    m_absolute = ChartDateText::shared().mediumDateTime(at);
    updateGeometry();
    resize(sizeHint());
    update();
}

QList<DeployMarkerTooltip::Line> DeployMarkerTooltip::layoutLines(double width) const
{
    const double inner = width - 2 * padding;
    QList<Line> lines;
    auto add = [&](Line::Kind kind, const QString& text, const QFont& font, int maxLines = 1) {
        const QFontMetricsF m(font);
        const double lineCount = std::min<double>(maxLines, std::max(1.0, std::ceil(m.horizontalAdvance(text) / std::max(1.0, inner))));
        lines.append({ kind, text, font, m.height() * lineCount });
    };
    add(Line::header, tr("Deployment"), textFont(TextStyle::caption, QFont::DemiBold));
    add(Line::time, m_relative + QStringLiteral("  ") + tr("·") + QStringLiteral("  ") + m_absolute,
        textFont(TextStyle::caption2, QFont::Medium));
    lines.append({ Line::divider, {}, {}, 1 });
    add(Line::repo, shortenedRepo(m_event.imageRepo), monospacedFont(textPixelSize(TextStyle::caption), QFont::Medium));
    add(Line::tags, formatTags(m_event.tagsFrom) + QStringLiteral("  \u2192  ") + formatTags(m_event.tagsTo),
        monospacedFont(textPixelSize(TextStyle::caption2)), 2);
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

QSize DeployMarkerTooltip::sizeHint() const
{
    double ideal = 0;
    for (const Line& line : layoutLines(cardMaximumWidth))
        if (line.kind != Line::divider)
            ideal = std::max(ideal, QFontMetricsF(line.font).horizontalAdvance(line.text) + (line.kind == Line::header ? 18 : 0));
    const double width = std::clamp(ideal + 2 * padding, cardMinimumWidth, cardMaximumWidth);
    double height = 2 * padding;
    const QList<Line> lines = layoutLines(width);
    for (qsizetype i = 0; i < lines.size(); ++i)
        height += lines[i].height + (i > 0 ? (lines[i].kind == Line::container || lines[i].kind == Line::rest) && lines[i - 1].kind != Line::divider ? 2 : 6 : 0);
    return { int(std::ceil(width)), int(std::ceil(height)) };
}

void DeployMarkerTooltip::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card inside the widget, room left for its soft shadow below.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.color(ThemeColor::window));
    painter.drawRoundedRect(card, 10, 10);
    painter.setPen(QPen(withOpacity(theme.color(ThemeColor::label), 0.08), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card, 10, 10);

    const QList<Line> lines = layoutLines(width());
    const double inner = width() - 2 * padding;
    double y = padding;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (i > 0)
            y += (line.kind == Line::container || line.kind == Line::rest) && lines[i - 1].kind != Line::divider ? 2 : 6;
        const QRectF box(padding, y, inner, line.height);
        painter.setFont(line.font);
        switch (line.kind) {
        case Line::header:
            icons::paint(painter, QRectF(padding, y, 12, line.height), QStringLiteral("shippingbox.fill"),
                theme.text(ThemeColor::accent));
            painter.setPen(theme.color(ThemeColor::label));
            painter.drawText(box.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, line.text);
            break;
        case Line::time:
            painter.setPen(theme.color(ThemeColor::secondaryLabel));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(line.font).elidedText(line.text, Qt::ElideRight, inner));
            break;
        case Line::divider:
            painter.fillRect(QRectF(padding, y, inner, 1), withOpacity(theme.color(ThemeColor::secondaryLabel), 0.25));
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
                qsizetype cut = 1;
                while (cut < line.text.size() && m.horizontalAdvance(line.text.left(cut + 1)) <= inner)
                    ++cut;
                painter.drawText(QRectF(padding, y, inner, m.height()), Qt::AlignLeft | Qt::AlignVCenter, line.text.left(cut));
                painter.drawText(QRectF(padding, y + m.height(), inner, m.height()), Qt::AlignLeft | Qt::AlignVCenter,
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
        y += line.height;
    }
}
