/*
 * Plays one looping sound through an exchangeable output and owns the handle of the sound in
 * progress. play() checks the current handle and the file before it asks the output for a new one;
 * stop() ends the sound and releases the handle.
 */
#include "alerts/AlertSoundPlayer.h"

#include "alerts/QtAlertSoundOutput.h"
#include "model/Resources.h"
#include "model/TerminalText.h"

#include <QFileInfo>

#include <cstdio>


namespace {

void printLine(const QString& line)
{
    terminal::printLine(stdout, line);
}

} // namespace

AlertSoundPlayer& AlertSoundPlayer::shared()
{
    static AlertSoundPlayer* player = new AlertSoundPlayer(std::make_unique<QtAlertSoundOutput>(), defaultSoundPath());
    return *player;
}

AlertSoundPlayer::AlertSoundPlayer(std::unique_ptr<AlertSoundOutput> output, QString soundPath)
    : m_output(std::move(output))
    , m_soundPath(std::move(soundPath))
{
}

QString AlertSoundPlayer::defaultSoundPath()
{
    return resources::path(QStringLiteral("alert.wav"));
}

void AlertSoundPlayer::reportFailure(const QString& description)
{
    printLine(QStringLiteral("Failed to play alert sound: ") + description);
}

void AlertSoundPlayer::play()
{
    // A handle whose sound has ended by itself does not count as playing, so a new start goes
    // ahead and replaces it.
    if (isPlaying())
        return;
    const QFileInfo file(m_soundPath);
    if (!file.isFile()) {
        printLine(file.fileName() + QStringLiteral(" not found in bundle"));
        return;
    }
    QString error;
    std::unique_ptr<LoopingSound> sound = m_output->playLooping(m_soundPath, &error);
    if (!sound) {
        reportFailure(error);
        return;
    }
    m_sound = std::move(sound);
}

void AlertSoundPlayer::stop()
{
    // With no sound held, stopping does nothing.
    if (m_sound)
        m_sound->stop();
    m_sound.reset();
}

bool AlertSoundPlayer::isPlaying() const
{
    return m_sound && m_sound->isPlaying();
}
