#pragma once

// One running Tarnel per data folder. The first process takes a lock file in
// the data folder and listens on a local socket in the user's private
// temporary folder; a second process started on the same folder finds the
// lock taken, asks the first one (through the socket) to bring its window
// forward, and exits.
//
// A process that a quitting Tarnel started in its place (an installed update,
// a copy moved into ~/Applications) is told so by the hand-over variable of
// update/Relaunch.h: it waits for the lock instead, up to handOverWait.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr int handOverWait = 30000; // ms

    // The claim on the data folder, or none when another process holds it
    // (that process has then been asked to come forward).
    static std::unique_ptr<SingleInstance> claim(const QString& dataFolder);

    // The socket of the data folder's instance.
    static QString socketPath(const QString& dataFolder);

Q_SIGNALS:
    // Another start asked this instance to come forward.
    void raiseRequested();

private:
    explicit SingleInstance(const QString& dataFolder);
    bool listen();

    QString m_dataFolder;
    QLockFile m_lock;
    QLocalServer m_server;
};
