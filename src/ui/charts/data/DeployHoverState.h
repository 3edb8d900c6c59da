#pragma once

// The deployment the pointer selected in one of a server's marker strips,
// shared by every chart of that server's view: strips write it, cards draw
// their guide line from it and the view places the tooltip card at its
// anchor: the strip's top edge and the hovered dot's centre, in the view's
// coordinates.

#include "model/DeploymentEvent.h"

#include <QObject>

#include <optional>

class DeployHoverState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<DeploymentEvent>& event() const { return m_event; }
    std::optional<double> anchorY() const { return m_anchorY; }
    std::optional<double> anchorX() const { return m_anchorX; }

    // All at once; changed() only when something differs.
    void set(const std::optional<DeploymentEvent>& event, std::optional<double> anchorY,
        std::optional<double> anchorX = std::nullopt);
    void clear() { set(std::nullopt, std::nullopt); }

    // Same selected deployment as far as the dots go: ids are compared.
    bool isHovered(const DeploymentEvent& event) const { return m_event && m_event->id() == event.id(); }

Q_SIGNALS:
    void changed();

private:
    std::optional<DeploymentEvent> m_event;
    std::optional<double> m_anchorY;
    std::optional<double> m_anchorX;
};
