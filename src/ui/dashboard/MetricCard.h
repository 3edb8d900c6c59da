#pragma once

// A tile that shows one metric: its name in small capitals, a large value,
// an optional line under it and, in the gauge style, a 64-point ring on its
// trailing side (thresholds and warm-up or recovery mark, no figure in the
// ring). The caller formats the texts; the card lays them out on the panel
// look, at least 64 points high inside its padding.
//
//   auto* cpu = new MetricCard(model.clock());
//   MetricCardInputs in;
//   in.label = "CPU"; in.value = "42.3%"; in.subline = "4 cores";
//   in.style = MetricCardStyle::gauge; in.percent = 42.3;
//   in.warningThreshold = t.cpuWarning; in.criticalThreshold = t.cpuCritical;
//   cpu->setInputs(in);
//
// The label is shown in capitals and elided in the middle; hovering it shows
// the label as written. The value shrinks down to 0.6 of its size before it
// is elided. A screen reader reads the card as one text, metricCardName.

#include "alerts/MetricAlertState.h"
#include "ui/dashboard/TextFitting.h"
#include "ui/shell/AccessibleElement.h"
#include "ui/shell/Panels.h"

#include <optional>

class CircularGaugeView;
class Clock;

enum class MetricCardStyle { gauge, value };

struct MetricCardInputs {
    QString label;
    QString value;
    std::optional<QString> subline;
    ThemeColor valueColor = ThemeColor::label;
    MetricCardStyle style = MetricCardStyle::value;
    // The gauge's; unused in the value style.
    double percent = 0;
    double warningThreshold = 70;
    double criticalThreshold = 90;
    MetricAlertState alertState;
    int warmupSeconds = 0;
    int recoverySeconds = 0;
};

// The card's texts as written, one after the other: "CPU, 42.3%, 4 cores".
QString metricCardName(const MetricCardInputs& inputs);

class MetricCard : public PanelWidget, public AccessibleElement {
    Q_OBJECT

public:
    explicit MetricCard(const Clock& clock, QWidget* parent = nullptr);

    void setInputs(const MetricCardInputs& inputs);
    const MetricCardInputs& inputs() const { return m_inputs; }

    CircularGaugeView* gauge() const { return m_gauge; }
    // Where the texts are drawn, and how the value is drawn at this width.
    QRectF labelRect() const;
    QRectF valueRect() const;
    QRectF sublineRect() const;
    FittedText shownValue() const;
    QString shownLabel() const;

    static constexpr double gaugeDiameter = 64;
    static constexpr double minimumContentHeight = 64;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // One text: the gauge is part of the card's picture.
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    bool accessibleChildrenShown() const override { return false; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF contentRect() const;
    QRectF textColumn() const;
    double textHeight() const;
    void placeGauge();

    MetricCardInputs m_inputs;
    CircularGaugeView* m_gauge;
};
