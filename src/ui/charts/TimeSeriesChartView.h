#pragma once

// The chart card: a header with title, legend and an optional hide button,
// and a plot section with value and time axes, day labels, bands, lines, a
// hover readout and panning by drag and horizontal wheel. It takes the model
// for the chart size setting and repaints when the inputs, the size setting
// or the theme change.
//
// Painting is one QPainter pass: the plot layer (gridlines, day ticks,
// series) is kept in a pixmap until the inputs or the size change, so hover,
// cursor, tooltip and the deployment guide line repaint over it cheaply.
// Pointer input follows the card's rules (ChartHover.h): hover with 3-px
// hysteresis ended by leaving, a drag pans from 5 px on, mostly horizontal
// wheel movement pans once per event-loop turn and everything else goes to
// the enclosing scroll area. A plot without width neither hovers nor pans.
// The loading pill fades in and out over 0.15 s (at once under Reduce
// Motion) and its ring turns on the interface's animation clock.
//
// Screen readers see a chart named by its title, described by its summary
// (the window, each series' latest value or "no data"), which follows every
// change of the inputs.

#include "ui/charts/ChartCardLayout.h"
#include "ui/charts/ChartCardPainter.h"
#include "ui/charts/TimeSeriesChartInputs.h"
#include "ui/charts/data/ChartSizes.h"
#include "ui/charts/data/DeployHoverState.h"
#include "ui/shell/AccessibleElement.h"

#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class AppViewModel;
class QToolButton;

class TimeSeriesChartView : public QWidget, public AccessibleElement {
    Q_OBJECT

public:
    explicit TimeSeriesChartView(AppViewModel& model, QWidget* parent = nullptr);

    QAccessible::Role accessibleRole() const override { return QAccessible::Chart; }

    // Counted as "TimeSeriesChartView.body"; the state (hover, drag) stays.
    // What the card derives from them waits until it is painted.
    void setInputs(TimeSeriesChartInputs inputs);
    // Times the card derived its axes and day marks from new inputs.
    int frameComputations() const { return m_frameComputations; }
    const TimeSeriesChartInputs& inputs() const { return m_inputs; }

    // The shared deployment hover whose guide line this card draws.
    void setDeployHover(DeployHoverState* hover);

    ChartCardLayout layoutNow() const;
    std::optional<QPointF> hoverLocation() const { return m_hover; } // plot coordinates
    bool isPanning() const { return m_panning; }
    QToolButton* hideButton() const { return m_hideButton; }
    // The loading pill's opacity, 0 when hidden.
    double loadingPillOpacity() const;
    // Ends a running fade at its final look.
    void finishAnimations();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void followSettings();
    void invalidatePlotLayer();
    void updateHover(QPointF plotPoint);
    void endHover();
    void flushWheel();
    // Drag moves of one event-loop turn pan once, as wheel moves do.
    void queueDragFlush();
    void flushDrag();
    void placeHideButton();
    void followLoadingPill();
    void tintHideButton();
    const QImage& plotLayer(const ChartCardLayout& layout, qreal ratio);
    void ensureFrame();

    AppViewModel& m_model;
    TimeSeriesChartInputs m_inputs;
    ChartCardFrame m_frame;
    QList<double> m_midnights;
    bool m_frameValid = false;
    int m_frameComputations = 0;
    ChartSizes m_sizes;
    QPointer<DeployHoverState> m_deployHover;
    QToolButton* m_hideButton;
    bool m_pillShown = false;
    QVariantAnimation m_pillFade;

    QImage m_plotLayer;
    bool m_plotLayerValid = false;

    std::optional<QPointF> m_hover;
    std::optional<QPointF> m_pressAt; // plot coordinates of a press in the plot
    bool m_panning = false;
    double m_lastDragX = 0;
    double m_wheelAccumulated = 0;
    bool m_wheelFlushQueued = false;
    double m_dragAccumulated = 0;
    bool m_dragFlushQueued = false;
};
