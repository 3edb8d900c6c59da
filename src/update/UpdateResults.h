#pragma once

// What a check for updates and an installation ended with, as the dialogs and
// the notification of the shell show it.

#include "update/UpdateFeed.h"

#include <QString>

#include <optional>

struct UpdateCheckResult {
    enum class Kind { available, upToDate, failed };
    Kind kind = Kind::failed;
    bool userInitiated = false;
    // The verified offer (also when it is not newer than this build).
    std::optional<UpdateOffer> offer;
    // For failed: why, in words for the user.
    QString reason;
    // An available update can be installed over the running AppImage; else
    // the user is sent to its download page.
    bool installsInPlace = false;
};

struct UpdateInstallResult {
    bool installed = false;
    std::optional<UpdateOffer> offer;
    QString reason; // when not installed
};
