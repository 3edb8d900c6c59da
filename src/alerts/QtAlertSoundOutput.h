#pragma once

#include "alerts/AlertSoundOutput.h"

// Plays through QtMultimedia on the default audio output.
class QtAlertSoundOutput : public AlertSoundOutput {
public:
    std::unique_ptr<LoopingSound> playLooping(const QString& path, QString* error) override;
};
