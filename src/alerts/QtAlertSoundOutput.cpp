/*
 * Plays a sound file in an endless loop through QMediaPlayer. A missing output device is known at
 * once and gives null with a text in `error`; a file that cannot be played is reported later
 * through AlertSoundPlayer, and isPlaying() is false from then on.
 */
#include "alerts/QtAlertSoundOutput.h"

#include "alerts/AlertSoundPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace {

class MediaPlayerSound : public LoopingSound {
public:
    MediaPlayerSound(const QAudioDevice& device, const QString& path)
    {
        m_output.setDevice(device);
        m_output.setVolume(1.0f);
        m_player.setAudioOutput(&m_output);
        m_player.setLoops(QMediaPlayer::Infinite);
        // Decoding errors arrive later; the sound then just stays silent.
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
            [this](QMediaPlayer::Error, const QString& description) {
                AlertSoundPlayer::reportFailure(description);
                m_failed = true;
            });
        // Set after the error handler is connected, so that an error raised while loading is not
        // missed.
        m_player.setSource(QUrl::fromLocalFile(path));
        m_player.play();
    }

    bool isPlaying() const override
    {
        return !m_failed && m_player.playbackState() == QMediaPlayer::PlayingState;
    }

    void stop() override { m_player.stop(); }

private:
    // Declared before the player, which holds a pointer to it: members are destroyed in reverse
    // order, so the player goes first.
    QAudioOutput m_output;
    QMediaPlayer m_player;
    bool m_failed = false;
};

} // namespace

std::unique_ptr<LoopingSound> QtAlertSoundOutput::playLooping(const QString& path, QString* error)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        *error = QStringLiteral("no audio output device");
        return nullptr;
    }
    return std::make_unique<MediaPlayerSound>(device, path);
}
