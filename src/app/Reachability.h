#pragma once

// Whether the network path is usable. The application model listens to one
// source; tests drive a manual one.

#include <QObject>

class ReachabilitySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isReachable() const = 0;
    // Begins reporting; every update emits reachabilityChanged, also when
    // the value is unchanged.
    virtual void start() = 0;

Q_SIGNALS:
    void reachabilityChanged(bool reachable);
};

// The system's network state (QNetworkInformation). Without a backend the
// network counts as reachable; so does any state but "disconnected".
class NetworkReachability final : public ReachabilitySource {
    Q_OBJECT
public:
    using ReachabilitySource::ReachabilitySource;

    bool isReachable() const override;
    void start() override;
};

// Reports what it is told.
class ManualReachability final : public ReachabilitySource {
    Q_OBJECT
public:
    using ReachabilitySource::ReachabilitySource;

    bool isReachable() const override { return m_reachable; }
    void start() override {}
    void set(bool reachable)
    {
        m_reachable = reachable;
        Q_EMIT reachabilityChanged(reachable);
    }

private:
    bool m_reachable = true;
};
