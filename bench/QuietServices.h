#pragma once

// The application model's services for a benchmark that runs a whole model:
// alerts that neither notify nor sound, a network that stays reachable, the
// system clock and a daemon service on the given SSH runner. Saving
// passwords does nothing; each benchmark sets its own command runner (and
// may replace savePasswords) on `services`.

#include "QuietAlerts.h"
#include "alerts/AlertService.h"
#include "alerts/AlertSoundPlayer.h"
#include "alerts/AlertStateTracker.h"
#include "app/AppViewModel.h"
#include "app/Reachability.h"
#include "daemon/DalvernService.h"

#include <memory>
#include <utility>

class QuietServices {
public:
    // A null store suits a model that persists no data.
    QuietServices(PersistenceService& persistence, StatsStore* store, SSHService& ssh,
        DalvernService::Options dalvernOptions = {})
        : dalvern(ssh, std::move(dalvernOptions))
    {
        services.persistence = &persistence;
        services.store = store;
        services.alertService = &alerts;
        services.alertStates = &states;
        services.soundPlayer = &sound;
        services.reachability = &reachability;
        services.dalvern = &dalvern;
        services.clock = &Clock::system();
        services.savePasswords = [](SSHPasswords, QUuid) -> QCoro::Task<> { co_return; };
    }
    // The services point into this object.
    QuietServices(const QuietServices&) = delete;
    QuietServices& operator=(const QuietServices&) = delete;

    AlertService alerts { std::make_unique<NoNotifications>() };
    AlertStateTracker states;
    AlertSoundPlayer sound { std::make_unique<NoSound>(), AlertSoundPlayer::defaultSoundPath() };
    ManualReachability reachability;
    DalvernService dalvern;
    AppViewModelServices services;
};
