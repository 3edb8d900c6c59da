/*
 * Turns the rectangles, points and labels from the historyTimeline functions into paint. Both
 * widgets' paint events fetch the current theme and hand over to a drawing function that takes all
 * it needs as arguments. In the timeline the drawing order counts: the grey track first, the level
 * bands over it, then either the axis labels alone or the chart, names, boundaries and end ages.
 */
#include "ui/settings/HistoryTimelineView.h"

#include "ui/settings/HistoryTimelineLayout.h"
#include "ui/settings/ThemedWidgets.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QPainter>
#include <QPainterPath>

namespace ht = historyTimeline;

void paintHistoryPattern(QPainter& painter, const QRectF& rect, int level, const TarnelTheme& theme)
{
    const bool dark = theme.isDark();
    painter.fillRect(rect, withOpacity(theme.accent, dark ? 0.18 : 0.11));
    const ht::PatternBars bars = ht::patternBars(level);
    const QColor bar = withOpacity(theme.accent, dark ? 0.85 : 0.90);
    // Bars start at the left edge and the last one is cut to fit: with width 10, spacing 4 and bar
    // width 3 they start at 0, 4 and 8, and the last is 2 wide. The spacing must be above zero, or
    // x would not advance and the loop would not end.
    for (double x = 0; x < rect.width(); x += bars.spacing)
        painter.fillRect(QRectF(rect.left() + x, rect.top(), std::min(bars.width, rect.width() - x), rect.height()), bar);
}

HistoryPatternSwatch::HistoryPatternSwatch(int level, QSize size, QWidget* parent)
    : QWidget(parent)
    , m_level(level)
{
    setFixedSize(size);
    setAccessibleName(QString()); // decoration only
}

void HistoryPatternSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pattern fills plain rectangles, so the rounded corners come from this clip alone.
    painter.setClipPath(roundedShape(QRectF(rect()), 2));
    paintHistoryPattern(painter, QRectF(rect()), m_level, TarnelThemeRoot::current());
}

HistoryTimelineView::HistoryTimelineView(bool illustrative, QWidget* parent)
    : QWidget(parent)
    , m_illustrative(illustrative)
{
    setObjectName(QStringLiteral("historyTimeline"));
    setFixedHeight(int(illustrative ? ht::illustratedHeight : ht::compactHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HistoryTimelineView::setPolicy(const RetentionPolicy& policy)
{
    if (policy == m_policy)
        return;
    m_policy = policy;
    update();
}

void HistoryTimelineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, width(), m_policy, m_illustrative, TarnelThemeRoot::current());
}

void HistoryTimelineView::paint(QPainter& painter, double width, const RetentionPolicy& policy, bool illustrative,
    const TarnelTheme& theme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double top = illustrative ? ht::illustratedTrackTop : 0;
    const auto s = ht::stops(policy);
    const QRectF track(0, top, width, ht::trackHeight);
    const QPainterPath trackShape = roundedShape(track, 3);
    painter.fillPath(trackShape, withOpacity(theme.color(ThemeColor::tertiaryLabel), 0.35));

    // The clip to the track's rounded shape lives only inside this inner save; left in place, it
    // would cut off everything drawn below or above the track.
    painter.save();
    painter.setClipPath(trackShape);
    for (int level = 0; level < 4; ++level) {
        // A level runs from its own stop to the next: at width 600 with stops 0.25 and 0.5 the
        // band starts at 150 and is 150 wide. A level whose two stops coincide gets no band.
        const double x = width * s[size_t(level)];
        const double w = width * (s[size_t(level) + 1] - s[size_t(level)]);
        if (w > 0)
            paintHistoryPattern(painter, QRectF(x, top, w, ht::trackHeight), level, theme);
    }
    painter.restore();

    const QFont plain = textFont(TextStyle::caption);
    const QFont bold = textFont(TextStyle::caption, QFont::DemiBold);
    const auto draw = [&painter](const ht::Label& label) {
        painter.drawText(label.frame, int(label.alignment | Qt::AlignVCenter), label.text);
    };

    if (!illustrative) {
        painter.setFont(plain);
        painter.setPen(theme.color(ThemeColor::secondaryLabel));
        for (const ht::Label& label : ht::axisLabels(width))
            draw(label);
        // Leaving early needs its own restore to match the save at the top, so the caller gets its
        // painter back unchanged.
        painter.restore();
        return;
    }

    // The sample chart, each level at its own resolution.
    painter.save();
    // The chart is laid out from y 0, so shifting it by 23 with a height of 60 gives it the space
    // from 23 to 83, just above the track at 88.
    painter.translate(0, ht::illustrationTop);
    const auto levels = ht::illustration(s, width, ht::illustrationHeight);
    for (size_t n = 0; n < levels.size(); ++n) {
        for (const QRectF& band : levels[n].bands)
            painter.fillRect(band, withOpacity(theme.accent, 0.16));
        // The path starts at the line's first point, which an empty line lacks; its bands are
        // already painted by then.
        if (levels[n].line.isEmpty())
            continue;
        QPainterPath path(levels[n].line.first());
        for (qsizetype i = 1; i < levels[n].line.size(); ++i)
            path.lineTo(levels[n].line[i]);
        painter.setPen(QPen(theme.accent, n == 0 ? 1.25 : 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();

    painter.setFont(bold);
    painter.setPen(theme.color(ThemeColor::label));
    for (const ht::LevelName& name : ht::levelNames(policy, width))
        draw(name.label);
    if (const std::optional<ht::Label> deleted = ht::deletedLabel(policy, width)) {
        painter.setPen(theme.color(ThemeColor::secondaryLabel));
        draw(*deleted);
    }

    QPen dashed(withOpacity(theme.color(ThemeColor::secondaryLabel), 0.4), 1);
    // Dash lengths count in pen widths; at width 1 they are 3 pixels on and 3 off.
    dashed.setDashPattern({ 3, 3 });
    dashed.setMiterLimit(10);
    painter.setPen(dashed);
    // The track covers 88 to 102, so each boundary crosses the chart and the track and ends one
    // pixel below.
    for (const double x : ht::boundaries(policy, width))
        painter.drawLine(QPointF(x, 18), QPointF(x, 103));

    painter.setPen(theme.color(ThemeColor::secondaryLabel));
    // Drawn separately because the tick labels name only where levels end, not where the axis
    // begins.
    draw({ QStringLiteral("Now"), QRectF(0, 106, 44, 14), Qt::AlignLeft });
    painter.setPen(theme.text(ThemeColor::accent));
    for (const ht::TickLabel& tick : ht::tickLabels(policy, width))
        draw(tick.label);
    painter.restore();
}
