/*
 * Fills the service set of the application model with pointers to the process-wide shared
 * instances, plus the network state that this object owns itself.
 */
#include "app/SystemServices.h"

#include "alerts/AlertService.h"
#include "alerts/AlertSoundPlayer.h"
#include "alerts/AlertStateTracker.h"
#include "daemon/DalvernService.h"
#include "model/PersistenceService.h"
#include "ssh/SSHPasswords.h"
#include "ssh/SSHService.h"
#include "store/StatsStore.h"

SystemServices::SystemServices() = default;

AppViewModelServices SystemServices::services(bool persistsData)
{
    AppViewModelServices services;
    services.persistence = &PersistenceService::shared();
    // Without persistence the pointer is null and shared() is not even called, so users of the
    // store must check the mode first.
    services.store = persistsData ? &StatsStore::shared() : nullptr;
    services.alertService = &AlertService::shared();
    services.alertStates = &AlertStateTracker::shared();
    services.soundPlayer = &AlertSoundPlayer::shared();
    services.dalvern = &DalvernService::shared();
    services.commandRunner = [](QString command, Server server) { return SSHService::shared().execute(command, server); };
    services.clock = &Clock::system();
    // Points into this object, which therefore has to outlive the model that receives the set.
    services.reachability = &m_reachability;
    services.savePasswords = &SSHPasswords::save;
    return services;
}
