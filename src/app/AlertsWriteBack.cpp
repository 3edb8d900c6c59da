// The alert list reaches "alerts.json" on its own: new alerts, read marks and
// trims are written a few seconds after the change, one write for a burst,
// and at once when the program quits, so a restart shows the list as it was.

#include "app/AppViewModel.h"

#include "model/TerminalText.h"

#include <QTimer>

void AppViewModel::scheduleAlertsWrite()
{
    if (!m_alertsWrite || m_alertsWrite->isActive())
        return;
    m_alertsWrite->start();
}

bool AppViewModel::hasPendingAlertsWrite() const
{
    return m_alertsWrite && m_alertsWrite->isActive();
}

void AppViewModel::writePendingAlerts()
{
    if (!hasPendingAlertsWrite())
        return;
    m_alertsWrite->stop();
    writeAlerts();
}

void AppViewModel::writeAlerts()
{
    try {
        m_persistence->saveAlerts(m_alerts);
    } catch (const std::exception& error) {
        // The next change of the list writes it again.
        terminal::printLine(stderr, QStringLiteral("Failed to save alerts: ") + QString::fromUtf8(error.what()));
    }
}
