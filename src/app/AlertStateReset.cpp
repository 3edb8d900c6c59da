// "Reset Alert State" of a server: its metric states start afresh and it no
// longer counts as alerting. Nothing else changes; the alert sound in
// particular stops only through its own button.

#include "app/AppViewModel.h"

void AppViewModel::resetAlertState(const QUuid& serverId)
{
    m_alertStates->clear(serverId);
    m_alertingServerIds.remove(serverId);
    Q_EMIT alertingServerIdsChanged();
}
