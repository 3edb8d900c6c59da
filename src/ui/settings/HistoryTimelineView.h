#pragma once

// The drawings of what a retention policy does to stored history:
//   - the swatch of a history level: the accent colour, faint, with vertical
//     bars whose spacing grows with the level's coarseness;
//   - the timeline: the age axis with a band of swatches per level, compact
//     (44 high, axis labels) or illustrated (136 high: level names, a sample
//     chart at each level's resolution, dashed boundaries, end ages).
// Both are hidden from assistive technology; the texts beside them say the same.

#include "model/RetentionPolicy.h"
#include "ui/shell/TarnelTheme.h"

#include <QWidget>

class QPainter;

void paintHistoryPattern(QPainter& painter, const QRectF& rect, int level, const TarnelTheme& theme);

class HistoryPatternSwatch : public QWidget {
    Q_OBJECT

public:
    HistoryPatternSwatch(int level, QSize size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_level;
};

class HistoryTimelineView : public QWidget {
    Q_OBJECT

public:
    explicit HistoryTimelineView(bool illustrative, QWidget* parent = nullptr);

    void setPolicy(const RetentionPolicy& policy);
    const RetentionPolicy& policy() const { return m_policy; }
    bool isIllustrative() const { return m_illustrative; }

    // Draws the timeline `width` wide into the painter, from its origin.
    static void paint(QPainter& painter, double width, const RetentionPolicy& policy, bool illustrative,
        const TarnelTheme& theme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RetentionPolicy m_policy;
    bool m_illustrative;
};
