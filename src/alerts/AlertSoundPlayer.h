#pragma once

#include "alerts/AlertSoundOutput.h"

#include <QString>

#include <memory>

// The one looping alert sound of the application. Main thread only.
class AlertSoundPlayer {
public:
    static AlertSoundPlayer& shared();

    AlertSoundPlayer(std::unique_ptr<AlertSoundOutput> output, QString soundPath);

    // Starts the sound unless it is already sounding; the file is read again
    // at every start. Failures are printed, never raised.
    void play();
    void stop();
    bool isPlaying() const;

    // The sound file shipped with the application.
    static QString defaultSoundPath();
    static void reportFailure(const QString& description);

private:
    std::unique_ptr<AlertSoundOutput> m_output;
    QString m_soundPath;
    std::unique_ptr<LoopingSound> m_sound;
};
