/*
 * Assigns the event and both anchors before emitting changed(), so a directly connected slot reads
 * a matching set.
 */
#include "ui/charts/data/DeployHoverState.h"

void DeployHoverState::set(const std::optional<DeploymentEvent>& event, std::optional<double> anchorY,
    std::optional<double> anchorX)
{
    if (m_event == event && m_anchorY == anchorY && m_anchorX == anchorX)
        return;
    m_event = event;
    m_anchorY = anchorY;
    m_anchorX = anchorX;
    Q_EMIT changed();
}
