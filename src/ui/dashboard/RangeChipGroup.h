#pragma once

// The time range bar's chips: one capsule per range on a material capsule
// with a hairline edge; the selected one filled with the accent and its
// label in white. A click anywhere on a chip's capsule chooses its range.
// When the selection changes, the highlight moves to the new chip over
// 0.2 s (at once with Reduce Motion). Screen readers read the chips as the
// "Time range" group of radio buttons (ChoiceRowAccessible).

#include "ui/dashboard/TimeRangeRules.h"
#include "ui/shell/ChoiceRow.h"

#include <QVariantAnimation>
#include <QWidget>

class RangeChipGroup : public QWidget, public ChoiceRow {
    Q_OBJECT

public:
    explicit RangeChipGroup(QWidget* parent = nullptr);

    void setSelected(TimeRange range);
    TimeRange selected() const { return m_selected; }
    RangeChipLayout chipLayout() const;
    // Where the highlight is drawn now (between chips while it moves).
    QRectF highlightRect() const;
    bool isMoving() const { return m_move.state() == QAbstractAnimation::Running; }

    QStringList choiceTitles() const override;
    int chosenIndex() const override;
    QRect choiceRect(int index) const override;
    // Reports the range through rangeChosen(), as a click does.
    void chooseByUser(int index) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void rangeChosen(TimeRange range);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TimeRange m_selected = TimeRange::oneHour;
    std::optional<TimeRange> m_pressed;
    QRectF m_from;
    QVariantAnimation m_move;
};
