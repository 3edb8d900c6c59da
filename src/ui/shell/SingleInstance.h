#pragma once

// One running Tarnel per data folder. The first process takes a lock file in
// the data folder and listens on a local socket in a folder private to this
// account ($XDG_RUNTIME_DIR, else "tarnel" in the user's cache folder; never
// the shared temporary folder); a second process started on the same folder
// finds the lock held by a live Tarnel of this account, asks the first one
// (through the socket, once the listener is known to be of this account) to
// bring its window forward, and exits. Any other failure to take the lock is
// a failure with its reason, never taken for "already running".
//
// A process that a quitting Tarnel started in its place (an installed update,
// a copy moved into ~/Applications) is told so by the hand-over variable of
// update/Relaunch.h: it waits for the lock instead, up to handOverWait.
//
//   SingleInstance::Claim claim = SingleInstance::claim(dataFolder);
//   if (claim.outcome == SingleInstance::Outcome::failed) { print(claim.message); return 1; }

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>
#include <optional>

class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr int handOverWait = 30000; // ms

    enum class Outcome { claimed, alreadyRunning, failed };
    struct Claim {
        Outcome outcome = Outcome::failed;
        std::unique_ptr<SingleInstance> instance; // when claimed
        // Why it failed; or, already running, why that one was not asked forward.
        QString message;
    };

    static Claim claim(const QString& dataFolder);

    // The socket of the data folder's instance, its private folder made
    // when missing; the reason when no private folder can be had.
    struct SocketPath {
        std::optional<QString> path;
        QString problem;
    };
    static SocketPath socketPath(const QString& dataFolder);

    // Asks the instance listening at `path` to come forward, once its
    // listener is known to run as this account; the reason when it was not
    // asked.
    static std::optional<QString> askToComeForward(const QString& path);

Q_SIGNALS:
    // Another start asked this instance to come forward.
    void raiseRequested();

private:
    explicit SingleInstance(const QString& dataFolder);
    std::optional<QString> listen();
    // Whether the lock is held by a live Tarnel of this account.
    std::optional<QString> holderProblem() const;

    QString m_dataFolder;
    QLockFile m_lock;
    QLocalServer m_server;
};
