/*
 * Drives AlertSoundPlayer against a recording output, and once against Qt Multimedia. The player
 * asks its output for a looping sound and later stops it, while the fakes write each start and
 * stop into an OutputLog that the test reads. Problems are reported on standard output, so tests
 * that expect them capture it around play().
 */
#include "alerts/AlertSoundPlayer.h"
#include "alerts/QtAlertSoundOutput.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// The fakes hold references to the log, so each test declares it before the player and it is
// destroyed last.
struct OutputLog {
    QStringList started;
    int stopped = 0;
    QString refusal; // when set, every start fails with it
};

class RecordingSound : public LoopingSound {
public:
    explicit RecordingSound(OutputLog& log) : m_log(log) {}
    bool isPlaying() const override { return m_playing; }
    void stop() override
    {
        m_playing = false;
        ++m_log.stopped;
    }

private:
    OutputLog& m_log;
    // A sound is already playing when handed out, so there is no separate start call.
    bool m_playing = true;
};

class RecordingOutput : public AlertSoundOutput {
public:
    explicit RecordingOutput(OutputLog& log) : m_log(log) {}
    std::unique_ptr<LoopingSound> playLooping(const QString& path, QString* error) override
    {
        // A refusal returns null with the reason in error and leaves started untouched.
        if (!m_log.refusal.isEmpty()) {
            *error = m_log.refusal;
            return nullptr;
        }
        m_log.started.append(path);
        return std::make_unique<RecordingSound>(m_log);
    }

private:
    OutputLog& m_log;
};

TEST(AlertSoundPlayer, PlaysOnceUntilStoppedAndStartsAgainAfterwards)
{
    OutputLog log;
    AlertSoundPlayer player(std::make_unique<RecordingOutput>(log), AlertSoundPlayer::defaultSoundPath());
    player.stop(); // nothing playing: no effect
    EXPECT_EQ(log.stopped, 0);

    player.play();
    // The second call finds a sound playing and must not ask for another.
    player.play();
    EXPECT_EQ(log.started.size(), 1);
    EXPECT_TRUE(player.isPlaying());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(log.stopped, 1);
    player.play();
    EXPECT_EQ(log.started.size(), 2);
    EXPECT_EQ(log.started[0], AlertSoundPlayer::defaultSoundPath());
}

TEST(AlertSoundPlayer, AMissingFileIsReportedOnEveryCall)
{
    OutputLog log;
    AlertSoundPlayer player(std::make_unique<RecordingOutput>(log), QStringLiteral("/nonexistent/alert.wav"));
    testing::internal::CaptureStdout();
    player.play();
    player.play();
    // The file is looked for on each call, so two calls give two lines, and the message names the
    // file without its folder.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "alert.wav not found in bundle\nalert.wav not found in bundle\n");
    EXPECT_TRUE(log.started.isEmpty());
    EXPECT_FALSE(player.isPlaying());
}

TEST(AlertSoundPlayer, AnOutputThatCannotPlayIsReportedAndTheCallerCarriesOn)
{
    OutputLog log;
    log.refusal = QStringLiteral("no audio output device");
    AlertSoundPlayer player(std::make_unique<RecordingOutput>(log), AlertSoundPlayer::defaultSoundPath());
    testing::internal::CaptureStdout();
    player.play();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to play alert sound: no audio output device\n");
    EXPECT_FALSE(player.isPlaying());
}

// This machine may or may not have an audio device: the shipped sound either
// plays or is reported, and stopping always silences it.
TEST(AlertSoundPlayer, TheShippedSoundThroughQtMultimedia)
{
    AlertSoundPlayer player(std::make_unique<QtAlertSoundOutput>(), AlertSoundPlayer::defaultSoundPath());
    testing::internal::CaptureStdout();
    player.play();
    QElapsedTimer waited;
    waited.start();
    // Qt Multimedia can report errors through the event loop, so events run for 300 ms before the
    // state is read.
    while (waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const bool playing = player.isPlaying();
    player.stop();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (!playing) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(printed.rfind("Failed to play alert sound: ", 0), 0u) << printed;
    }
    EXPECT_FALSE(player.isPlaying());
}

} // namespace
