#pragma once

#include <QString>

// ssh's verdict on one endpoint of a failed run: the host key it was offered
// in that run's own key exchange is none of the keys pinned for the endpoint.
struct HostKeyChange {
    // The server itself, or the jump host in front of it.
    enum class Hop { target, jump };

    Hop hop = Hop::target;
    QString name;       // the endpoint's known_hosts name, as ssh looked it up
    QString offeredKey; // "TYPE BASE64"

    bool operator==(const HostKeyChange&) const = default;
};
