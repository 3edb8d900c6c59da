#pragma once

#include <QString>

#include <memory>

// One sound that loops until it is stopped.
class LoopingSound {
public:
    virtual ~LoopingSound() = default;
    virtual bool isPlaying() const = 0;
    virtual void stop() = 0;
};

// Where the alert sound is played.
class AlertSoundOutput {
public:
    virtual ~AlertSoundOutput() = default;

    // Starts the file looping at full volume; gives nothing and sets `error`
    // when it cannot.
    virtual std::unique_ptr<LoopingSound> playLooping(const QString& path, QString* error) = 0;
};
