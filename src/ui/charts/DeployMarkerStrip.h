#pragma once

// The thin strip under a chart card that shows the server's deployments in
// the chart's window as dots on a hairline, lined up with the card's plot
// (60 px from the leading edge, 16 from the trailing one). The pointer
// selects the nearest dot within 10 px: the strip writes the deployment and
// its own top edge (in the coordinates of the widget given as anchor space)
// into the shared hover state, which the cards' guide lines and the view's
// tooltip card follow. Leaving the strip clears it. The dot that becomes
// hovered grows while the one that was hovered shrinks back, easing out over
// 0.12 s (at once under Reduce Motion).
//
// From the keyboard the strip is one Tab stop while it has markers: the
// keyboard rests on one marker at a time (the first from Tab, the last from
// Shift+Tab), Left and Right move to the one before or after in time, Home
// and End to the first and last. The marker the keyboard is on is selected
// as a hovered one is (guide line, tooltip card) and drawn with the focus
// ring. Screen readers see the strip as a list named after its chart, with
// one item per marker in time order, named with its tooltip's texts
// (DeployMarkerStripAccessible).

#include "ui/charts/data/ChartTypes.h"
#include "ui/charts/data/DeployHoverState.h"
#include "ui/charts/data/DeployMarkers.h"

#include <QPointer>
#include <QSet>
#include <QVariantAnimation>
#include <QWidget>

class Clock;

class DeployMarkerStrip : public QWidget {
    Q_OBJECT

public:
    DeployMarkerStrip(DeployHoverState* hover, QWidget* anchorSpace, QWidget* parent = nullptr);

    void setMarkers(const QList<DeploymentEvent>& events, ChartWindow window, const QSet<QString>& mutedRepos);
    const QList<PositionedMarker>& markers() const { return m_markers; }

    // Names the strip after the chart above it.
    void setChartTitle(const QString& title);
    // The clock the markers' relative times are counted on (the system's
    // until one is set).
    void setClock(const Clock& clock);

    // The markers in time order, as the keyboard and screen readers meet
    // them: how many, the marker at a place, its spoken text, its dot with
    // room for the ring (strip coordinates).
    int placeCount() const { return int(m_order.size()); }
    const PositionedMarker& markerAtPlace(int place) const { return m_markers[m_order[place]]; }
    QString placeText(int place) const;
    QRect placeRect(int place) const;
    // The place the keyboard is on, or -1.
    int keyboardPlace() const;
    // Takes the focus onto the marker at a place.
    void focusPlace(int place);

    // The dot's centre of a marker, in strip coordinates.
    QPointF dotCentre(const PositionedMarker& marker) const;

    QSize sizeHint() const override;

    // How far the marker's dot is into its hovered look, 0…1.
    double hoverProgress(const PositionedMarker& marker) const;
    // Ends a running hover animation at its final look.
    void finishAnimations();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void followHover();
    void selectMarker(const PositionedMarker& marker);
    void endPointerSelection();
    void moveKeyboardTo(int place);
    void announceKeyboardPlace();

    QPointer<DeployHoverState> m_hover;
    QPointer<QWidget> m_anchorSpace;
    const Clock* m_clock = nullptr;
    QList<PositionedMarker> m_markers;
    QList<qsizetype> m_order;   // indexes into m_markers, in time order
    QString m_keyboardId;       // the event the keyboard is on
    QString m_hoveredId;  // the dot growing into (or shown in) the hovered look
    QString m_previousId; // the dot shrinking back from it
    QVariantAnimation m_hoverAnimation;
};
