#pragma once

// The small card that describes one deployment while its dot is hovered:
// when it happened (relative, then absolute), the repository, the tag change
// and the containers that run it. The owner places it near the hovered strip
// and gives the current time from the model's clock; the relative time is
// computed when the event is set and does not refresh by itself.

#include "model/DeploymentEvent.h"

#include <QWidget>

class DeployMarkerTooltip : public QWidget {
    Q_OBJECT

public:
    explicit DeployMarkerTooltip(QWidget* parent = nullptr);

    void setEvent(const DeploymentEvent& event, double now);

    // The texts shown, top to bottom, for tests.
    QStringList lines() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Line;
    QList<Line> layoutLines(double width) const;

    DeploymentEvent m_event;
    QString m_relative;
    QString m_absolute;
};
