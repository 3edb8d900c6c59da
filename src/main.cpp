// Until the main window exists, tarnel loads the configuration of its data
// folder and prints what it found.

#include "model/PersistenceService.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnel"));

    PersistenceService& persistence = PersistenceService::shared();
    const PersistenceService::LoadedConfiguration loaded = persistence.load();
    const QList<Server> servers = loaded.servers.value_or(QList<Server>());
    const QList<ServerGroup> groups = loaded.groups.value_or(QList<ServerGroup>());
    const AppSettings settings = loaded.settings.value_or(AppSettings::defaults());
    const QList<MonitorAlert> alerts = loaded.alerts.value_or(QList<MonitorAlert>());

    std::printf("Data folder: %s\n", qPrintable(persistence.dataDirectory()));
    std::printf("Servers: %lld\n", static_cast<long long>(servers.size()));
    for (const Server& server : servers) {
        std::printf("  %s  %s@%s:%lld  every %gs%s\n", qPrintable(server.name), qPrintable(server.username),
            qPrintable(server.hostname), static_cast<long long>(server.port), server.pollingInterval,
            server.isEnabled ? "" : "  (disabled)");
    }
    std::printf("Groups: %lld\n", static_cast<long long>(groups.size()));
    for (const ServerGroup& group : ServerGroup::sorted(groups))
        std::printf("  %s\n", qPrintable(group.name));
    std::printf("Settings: poll every %gs, history preset %s, notifications %s, sound %s\n",
        settings.globalPollingInterval,
        settings.historySetting.step ? qPrintable(QString::number(*settings.historySetting.step)) : "custom",
        settings.notificationsEnabled ? "on" : "off", settings.soundAlertsEnabled ? "on" : "off");
    std::printf("Alerts: %lld\n", static_cast<long long>(alerts.size()));
    return loaded.errors.isEmpty() ? 0 : 1;
}
