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

#include "ui/charts/data/ChartTypes.h"
#include "ui/charts/data/DeployHoverState.h"
#include "ui/charts/data/DeployMarkers.h"

#include <QPointer>
#include <QSet>
#include <QVariantAnimation>
#include <QWidget>

class DeployMarkerStrip : public QWidget {
    Q_OBJECT

public:
    DeployMarkerStrip(DeployHoverState* hover, QWidget* anchorSpace, QWidget* parent = nullptr);

    void setMarkers(const QList<DeploymentEvent>& events, ChartWindow window, const QSet<QString>& mutedRepos);
    const QList<PositionedMarker>& markers() const { return m_markers; }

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

private:
    void followHover();

    QPointer<DeployHoverState> m_hover;
    QPointer<QWidget> m_anchorSpace;
    QList<PositionedMarker> m_markers;
    QString m_hoveredId;  // the dot growing into (or shown in) the hovered look
    QString m_previousId; // the dot shrinking back from it
    QVariantAnimation m_hoverAnimation;
};
