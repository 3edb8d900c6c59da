#pragma once

// A labelled horizontal bar that fills with `value` out of `maxValue`,
// coloured by the thresholds (percent of maxValue), with the amount text
// ("512.0M / 20.0G" for the unit "GB", else "512.0 / 2048.0 MB") at the
// trailing end of its header row. While the metric warms up or recovers, a
// 2-point line just under the bar fills over that period.
//
//   auto* disk = new BarGaugeView(model.clock());
//   BarGaugeInputs in;
//   in.label = "/ (ext4)"; in.value = d.usedGB; in.maxValue = d.totalGB; in.unit = "GB";
//   in.warningThreshold = t.diskWarning; in.criticalThreshold = t.diskCritical;
//   disk->setInputs(in);
//
// A new value moves the fill over 0.6 s (at once with Reduce Motion). The
// widget takes the width it is given; its height is fixed.

#include "alerts/MetricAlertState.h"
#include "ui/dashboard/AlertTiming.h"
#include "ui/dashboard/GaugeFill.h"

#include <QWidget>

#include <optional>

class Clock;

struct BarGaugeInputs {
    QString label;
    double value = 0;
    double maxValue = 0;
    double warningThreshold = 80;
    double criticalThreshold = 90;
    QString unit = QStringLiteral("GB");
    MetricAlertState alertState;
    int warmupSeconds = 0;
    int recoverySeconds = 0;
};

class BarGaugeView : public QWidget {
    Q_OBJECT

public:
    explicit BarGaugeView(const Clock& clock, QWidget* parent = nullptr);

    void setInputs(const BarGaugeInputs& inputs);
    const BarGaugeInputs& inputs() const { return m_inputs; }

    QColor statusColor() const;
    QString amountText() const;
    double shownFraction() const { return m_fill.shown(); }
    std::optional<AlertTiming> alertTiming() const;
    double timingFraction() const;
    // The bar's track, and the fill as drawn now.
    QRectF barRect() const;
    QRectF fillRect() const;

    static constexpr double barHeight = 10;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followTicker();
    double headerHeight() const;

    const Clock& m_clock;
    BarGaugeInputs m_inputs;
    GaugeFill m_fill;
};
