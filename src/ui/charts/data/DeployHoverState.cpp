#include "ui/charts/data/DeployHoverState.h"

void DeployHoverState::set(const std::optional<DeploymentEvent>& event, std::optional<double> anchorY)
{
    if (m_event == event && m_anchorY == anchorY)
        return;
    m_event = event;
    m_anchorY = anchorY;
    Q_EMIT changed();
}
