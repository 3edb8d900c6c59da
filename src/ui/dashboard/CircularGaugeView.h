#pragma once

// A ring that fills with a percentage against its warning and critical
// thresholds: a hairline track, a soft accent glow, the status arc in the
// theme's status colour of the value, an optional centre figure and up to two
// captions under it. While the metric warms up or recovers, a thin mark
// inside the ring (3 points inside the arc's inner edge) fills over that
// period.
//
//   auto* gauge = new CircularGaugeView(model.clock());
//   CircularGaugeInputs in;
//   in.value = 42.3; in.warningThreshold = 70; in.criticalThreshold = 90;
//   in.alertState = states.value(AlertMetricKey::cpu());
//   in.warmupSeconds = server.thresholds.warmupSeconds;
//   gauge->setInputs(in);
//
// A new value moves the arc over 0.6 s, easing in and out (at once with
// Reduce Motion); the glow takes its new length at once. The ring is drawn
// in a diameter-sized square at the top centre of the widget; the widget
// keeps room around that square for the stroke and the glow (ringMargin),
// which a container may let overlap its own padding.

#include "alerts/MetricAlertState.h"
#include "ui/dashboard/AlertTiming.h"
#include "ui/dashboard/GaugeFill.h"
#include "ui/dashboard/GaugePainting.h"

#include <QWidget>

#include <optional>

class Clock;

struct CircularGaugeInputs {
    std::optional<QString> title;
    double value = 0; // percent
    double warningThreshold = 70;
    double criticalThreshold = 90;
    std::optional<QString> subtitle;
    MetricAlertState alertState;
    int warmupSeconds = 0;
    int recoverySeconds = 0;
    double diameter = 64;
    bool showsCenterLabel = true;
};

class CircularGaugeView : public QWidget {
    Q_OBJECT

public:
    explicit CircularGaugeView(const Clock& clock, QWidget* parent = nullptr);

    void setInputs(const CircularGaugeInputs& inputs);
    const CircularGaugeInputs& inputs() const { return m_inputs; }

    // What is drawn: the status colour, the arc's length (moving during the
    // animation), the timing mark and its fill at the clock's present time.
    QColor statusColor() const;
    double shownFraction() const { return m_fill.shown(); }
    std::optional<AlertTiming> alertTiming() const;
    double timingFraction() const;
    // The square the ring is drawn in, and the timing mark's square inside it.
    QRectF ringFrame() const;
    QRectF timingFrame() const;
    int glowRenderCount() const { return m_glow.renderCount(); }

    // The room kept around the ring's square.
    static double ringMargin(double diameter);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followTicker();
    QRectF captionRect(int line) const;

    const Clock& m_clock;
    CircularGaugeInputs m_inputs;
    GaugeFill m_fill;
    GlowImage m_glow;
};
