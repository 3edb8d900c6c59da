/*
 * Lays out and paints a footer capsule of label and value pairs, and gives the full text of a
 * shortened value as a tool tip. setInputs stores the values and marks the cached image stale; the
 * next paintEvent rebuilds it through paintLook, and later paints copy it until size, density or
 * look changes. Painting and hit testing both take their geometry from placedItems, so tips match
 * what is drawn. sizeHint measures the same items on its own, so a spacing changed in one has to
 * be changed in the other.
 */
#include "ui/dashboard/StatusBar.h"

#include "ui/dashboard/TextFitting.h"
#include "ui/shell/Panels.h"
#include "ui/shell/PlainText.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr double barHorizontalInset = 18;
constexpr double barVerticalInset = 9;
constexpr double itemSpacing = 20;
constexpr double pairSpacing = 6;
constexpr double minimumGap = 12;
// A narrow strip shortens a long uptime to this before it shortens the SSH
// target, and the target to its kept width before the uptime goes further.
constexpr double leadingKeptWidth = 100;
constexpr double sshKeptWidth = 120;
constexpr double shadowRadius = 8;
constexpr double shadowOpacity = 0.1;
const QPointF shadowOffset(0, 2);
// Left, top, right and bottom come to 9, 7, 9 and 11: the radius of 8 plus one spare pixel,
// shifted down by the shadow's offset of 2. A new shadowOffset has to be carried over here by
// hand.
const QMarginsF shadowRoom(shadowRadius + 1, shadowRadius - 1, shadowRadius + 1, shadowRadius + 3);

QFont barLabelFont()
{
    return trackedFont(textFont(TextStyle::caption2, QFont::DemiBold), 1);
}

QFont barValueFont()
{
    return TarnelThemeRoot::current().numericFont;
}

} // namespace

StatusBar::StatusBar(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatusBar::setInputs(const StatusBarInputs& inputs)
{
    m_inputs = inputs;
    // paintEvent does not compare inputs, so this flag is what gets new text drawn.
    m_paintedValid = false;
    updateGeometry();
    update();
}

QRectF StatusBar::capsuleRect() const
{
    return QRectF(rect()).marginsRemoved(shadowRoom);
}

QList<StatusBar::PlacedItem> StatusBar::placedItems() const
{
    const QFontMetricsF label(barLabelFont());
    const QFontMetricsF value(barValueFont());
    const QRectF content = capsuleRect().adjusted(barHorizontalInset, barVerticalInset, -barHorizontalInset, -barVerticalInset);
    // Labels and values share one baseline.
    const double baseline = content.top() + std::max(label.ascent(), value.ascent());
    // Places one pair at x with its value held to valueWidth. The returned valueRect can be
    // narrower than that after an uptime is shortened, so the next x is taken from the rectangle
    // and not from the width asked for.
    const auto place = [&](const StatusBarItem& item, double x, double valueWidth) {
        PlacedItem placed { item, {}, {}, {} };
        const double labelWidth = textAdvance(barLabelFont(), item.label);
        placed.labelRect = QRectF(x, baseline - label.ascent(), labelWidth, label.height());
        placed.shownValue = value.elidedText(item.value, Qt::ElideRight, valueWidth);
        placed.valueRect = QRectF(x + labelWidth + pairSpacing, baseline - value.ascent(), valueWidth, value.height());
        // An uptime too long drops its smallest parts whole, as the uptime
        // formatter drops leftover seconds, before it is cut.
        if (placed.shownValue != item.value && item.label == QLatin1String("UPTIME"))
            for (const QString& shorter : statusBarUptimeShortenings(item.value))
                if (const double width = value.horizontalAdvance(shorter); width <= valueWidth) {
                    // The items after it follow the shorter text.
                    placed.shownValue = shorter;
                    placed.valueRect.setWidth(width);
                    break;
                }
        return placed;
    };

    const QList<StatusBarItem> leading = statusBarLeadingItems(m_inputs.uptime, m_inputs.load, m_inputs.pollingInterval);
    const StatusBarItem ssh = statusBarSshItem(m_inputs.sshTarget);
    const double sshLabel = textAdvance(barLabelFont(), ssh.label) + pairSpacing;
    QList<double> natural;
    // Sums what cannot shrink. The loop adds an itemSpacing per leading item, but minimumGap
    // follows the last one, so one spacing is taken off first: three items count two.
    double fixed = minimumGap + sshLabel - itemSpacing;
    for (const StatusBarItem& item : leading) {
        natural.append(textAdvance(barValueFont(), item.value));
        fixed += textAdvance(barLabelFont(), item.label) + pairSpacing + itemSpacing;
    }
    // The values' room, shared by the leading values and the SSH target: the
    // first leading value (a long uptime) gives up width down to a readable
    // part, then the target down to its kept width, then the leading values.
    const double valueRoom = std::max(0.0, content.width() - fixed);
    const double sshNatural = textAdvance(barValueFont(), ssh.value);
    double leadingFloor = 0;
    // The first value may shrink to its kept width only when another follows; alone it is POLL,
    // which counts in full.
    for (qsizetype i = 0; i < natural.size(); ++i)
        leadingFloor += i == 0 && natural.size() > 1 ? std::min(natural[i], leadingKeptWidth) : natural[i];
    // With uptime 200, load 80, poll 30 and SSH 180, a room of 350 has a floor of 100 + 80 + 30 =
    // 210, so SSH gets 140 and the uptime 100. In 300, SSH would get 90 but is held at 120, and
    // the uptime falls to 70. Taking the smaller of 120 and the natural width keeps the lower
    // bound from passing the upper one, as std::clamp requires.
    const double sshWidth = std::clamp(valueRoom - leadingFloor, std::min(sshNatural, sshKeptWidth), sshNatural);
    const QList<double> widths = statusBarValueWidths(natural, std::max(0.0, valueRoom - sshWidth));

    QList<PlacedItem> placed;
    double x = content.left();
    for (qsizetype i = 0; i < leading.size(); ++i) {
        placed.append(place(leading[i], x, widths[i]));
        x = placed.last().valueRect.right() + itemSpacing;
    }
    const double leadingEnd = x - itemSpacing;
    // Measured again from where the leading items really end: an uptime that dropped whole parts
    // can leave room for more of the target.
    const double room = std::max(0.0, content.right() - (leadingEnd + minimumGap) - sshLabel);
    const double sshValue = std::min(textAdvance(barValueFont(), ssh.value), room);
    placed.append(place(ssh, content.right() - sshValue - sshLabel, sshValue));
    return placed;
}

QSize StatusBar::sizeHint() const
{
    const QFontMetricsF label(barLabelFont());
    const QFontMetricsF value(barValueFont());
    // Ascent and descent are maximised apart because the fonts share a baseline: ascents 9 and 12
    // with descents 4 and 3 need 16, more than either font's own 13 or 15.
    const double row = std::max(label.ascent(), value.ascent()) + std::max(label.descent(), value.descent());
    // Counts the spacing after the last leading item as well as minimumGap, 20 pixels more than
    // placedItems needs, so nothing is shortened at this width.
    double width = 2 * barHorizontalInset + minimumGap;
    for (const StatusBarItem& item : statusBarLeadingItems(m_inputs.uptime, m_inputs.load, m_inputs.pollingInterval))
        width += textAdvance(barLabelFont(), item.label) + pairSpacing + textAdvance(barValueFont(), item.value) + itemSpacing;
    const StatusBarItem ssh = statusBarSshItem(m_inputs.sshTarget);
    width += textAdvance(barLabelFont(), ssh.label) + pairSpacing + textAdvance(barValueFont(), ssh.value);
    return QSize(int(std::ceil(width + shadowRoom.left() + shadowRoom.right())),
        int(std::ceil(row + 2 * barVerticalInset + shadowRoom.top() + shadowRoom.bottom())));
}

QString StatusBar::toolTipAt(const QPointF& point) const
{
    // The label is part of the hover area, so a value squeezed to almost nothing can still be
    // looked up.
    for (const PlacedItem& placed : placedItems())
        if (placed.shownValue != placed.item.value && placed.labelRect.united(placed.valueRect).contains(point))
            return placed.item.value;
    return {};
}

bool StatusBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const QString tip = toolTipAt(help->pos()); !tip.isEmpty())
            QToolTip::showText(help->globalPos(), plain_text::toolTip(tip), this); // server output: never markup
        else
            QToolTip::hideText();
        // Reported as handled even without a tip, so the request does not travel on to a parent
        // widget.
        return true;
    }
    return QWidget::event(event);
}

QSize StatusBar::minimumSizeHint() const
{
    // The width is a fixed floor that lets a layout squeeze the strip and leave the shortening to
    // placedItems; the height cannot give way.
    return QSize(120, sizeHint().height());
}

void StatusBar::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    // The image at the pixel density painted to: the screen's, or an image's when rendered into one.
    const qreal ratio = std::max(painter.device()->devicePixelRatioF(), painter.deviceTransform().m11());
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (!m_paintedValid || m_painted.size() != pixels || m_painted.devicePixelRatio() != ratio
        || m_paintedLook != int(theme.look)) {
        m_painted = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Lets paintLook work in widget coordinates: a 400 by 40 widget at ratio 2 gets an 800 by
        // 80 image.
        m_painted.setDevicePixelRatio(ratio);
        m_painted.fill(Qt::transparent);
        QPainter look(&m_painted);
        paintLook(look);
        m_paintedLook = int(theme.look);
        m_paintedValid = true;
    }
    painter.drawImage(QPointF(0, 0), m_painted);
}

void StatusBar::paintLook(QPainter& painter) const
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = capsuleRect();
    const double radius = capsule.height() / 2;
    paintShadow(painter, capsule, radius, withOpacity(theme.color(ThemeColor::shadow), shadowOpacity), shadowRadius,
        shadowOffset);
    paintGlassBackground(painter, roundedShape(capsule, radius), theme);
    const double w = theme.hairlineWidth;
    painter.setPen(QPen(theme.hairline, w));
    painter.setBrush(Qt::NoBrush);
    // Moved in by half a hairline, radius included, so the centred stroke stays inside the
    // capsule's edge.
    painter.drawPath(roundedShape(capsule.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2));

    for (const PlacedItem& placed : placedItems()) {
        painter.setFont(barLabelFont());
        painter.setPen(theme.color(ThemeColor::secondaryLabel));
        painter.drawText(placed.labelRect, Qt::AlignLeft | Qt::AlignTop, placed.item.label);
        painter.setFont(barValueFont());
        painter.setPen(theme.color(ThemeColor::label));
        painter.drawText(placed.valueRect, Qt::AlignLeft | Qt::AlignTop, placed.shownValue);
    }
}
