/*
 * Turns Qt's network state into a yes or no: start() loads a backend and forwards its changes as a
 * signal, while isReachable() reads the current state on demand.
 */
#include "app/Reachability.h"

#include <QNetworkInformation>

namespace {

bool reachable(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

bool NetworkReachability::isReachable() const
{
    const QNetworkInformation* information = QNetworkInformation::instance();
    return !information || reachable(information->reachability());
}

void NetworkReachability::start()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return; // no backend: stays reachable
    QNetworkInformation* information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this,
        [this](QNetworkInformation::Reachability value) { Q_EMIT reachabilityChanged(reachable(value)); });
    // Reports the current state once, after connecting, so listeners need not wait for the first
    // change.
    Q_EMIT reachabilityChanged(isReachable());
}
