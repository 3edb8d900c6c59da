#pragma once

// The alert service's edges for benchmarks that run a whole model: no
// notification is shown and no sound plays.

#include "alerts/AlertSoundOutput.h"
#include "alerts/NotificationCenter.h"

#include <memory>

class NoNotifications final : public NotificationCenter {
public:
    QCoro::Task<void> requestAuthorization() override { co_return; }
    QCoro::Task<void> add(NotificationRequest) override { co_return; }
};

class NoSound final : public AlertSoundOutput {
public:
    std::unique_ptr<LoopingSound> playLooping(const QString&, QString* error) override
    {
        *error = QStringLiteral("silent");
        return nullptr;
    }
};
