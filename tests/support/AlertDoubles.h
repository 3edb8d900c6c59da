#pragma once

// Stand-ins at the alert service's edges for tests that run a whole model: a
// notification center that records every request, and a sound output that
// plays nothing (and counts its starts when given a counter).

#include "alerts/AlertSoundOutput.h"
#include "alerts/NotificationCenter.h"

#include <QList>

#include <memory>

class RecordingNotifications final : public NotificationCenter {
public:
    explicit RecordingNotifications(QList<NotificationRequest>* sent) : m_sent(sent) {}
    QCoro::Task<void> requestAuthorization() override { co_return; }
    QCoro::Task<void> add(NotificationRequest request) override
    {
        m_sent->append(request);
        co_return;
    }

private:
    QList<NotificationRequest>* m_sent;
};

class SilentSoundOutput final : public AlertSoundOutput {
public:
    struct Sound final : LoopingSound {
        bool playing = true;
        bool isPlaying() const override { return playing; }
        void stop() override { playing = false; }
    };
    explicit SilentSoundOutput(int* starts = nullptr) : m_starts(starts) {}
    std::unique_ptr<LoopingSound> playLooping(const QString&, QString*) override
    {
        if (m_starts)
            ++*m_starts;
        return std::make_unique<Sound>();
    }

private:
    int* m_starts;
};
