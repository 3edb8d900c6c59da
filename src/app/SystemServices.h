#pragma once

// The real services of a running program: the data folder, the history store,
// the keychain, alerting and its sound, the daemon service, the shared SSH
// runner, the system clock and the network state. The program's entry makes
// the set once and hands it to its model; nothing else reaches for them.

#include "app/AppViewModel.h"
#include "app/Reachability.h"

class SystemServices {
public:
    SystemServices();

    // Without persistence (the UI-test mode) the history store is not opened.
    AppViewModelServices services(bool persistsData = true);

private:
    NetworkReachability m_reachability;
};
