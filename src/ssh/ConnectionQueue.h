#pragma once

#include "model/WaitList.h"

#include <QCoroTask>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

// Opens new SSH connections a few at a time. A run whose master connection
// is up goes straight through; one that would open a connection (no master
// yet, or no sharing) waits for one of `limit` turns, first come first
// served. While a run opens a master, the other runs of the same control
// socket wait for it and then ride on it, rather than each making a
// connection of its own. A turn comes back when the opener's master is up
// (answers on its socket) or, failing that, when its run ends.
//
// Hundreds of key exchanges at once overwhelm a desktop and the servers
// behind one address: the clients' connect time-outs then fire while they
// wait for the machine rather than the network, and every retry repeats the
// storm. Waiting here starts no client, so no time-out runs meanwhile.
//
// One thread, like the runner.
class ConnectionQueue {
public:
    // Held for the run: gives the turn back (if it had one) when it goes.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept;
        Pass& operator=(Pass&& other) noexcept;
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        void release();
        // Whether the run opens a connection of its own (no master to ride on).
        bool holdsTurn() const { return m_queue != nullptr; }

    private:
        friend class ConnectionQueue;
        Pass(ConnectionQueue* queue, quint64 turn) : m_queue(queue), m_turn(turn) {}
        ConnectionQueue* m_queue = nullptr;
        quint64 m_turn = 0;
    };

    // The sockets of the masters being opened are looked for whenever their
    // folder changes (a master's socket appears), and at this interval too,
    // in case the folder cannot be watched.
    static constexpr std::chrono::milliseconds socketWatchInterval { 250 };

    explicit ConnectionQueue(int limit);
    ~ConnectionQueue();
    ConnectionQueue(const ConnectionQueue&) = delete;
    ConnectionQueue& operator=(const ConnectionQueue&) = delete;

    // Waits for the run's turn. controlSocket: the master connection's
    // socket; empty when the run shares no connection. Returns at once
    // (with an empty pass) once close() was called.
    QCoro::Task<Pass> enter(QString controlSocket);

    // Lets every waiting run through and every later one at once: the
    // runner refuses them after its shutdown.
    void close();

    int limit() const { return m_limit; }
    int opening() const { return m_opening; }
    // The most connections opened at once since the queue was made.
    int peakOpening() const { return m_peakOpening; }

    // Whether a master connection answers on the socket: a master killed
    // outright leaves its file, which the next client replaces.
    static bool hasMaster(const QString& controlSocket);
    // The same answer, found with a connection alone: cheaper where the
    // master is up, dearer where there is no socket yet.
    static bool masterAnswers(const QString& controlSocket);

private:
    void giveBack(quint64 turn);
    void passTurnOn();
    void giveBackOpenedMasters();
    void watchForMaster(const QString& controlSocket);
    bool looksUp(const QString& controlSocket);

    const int m_limit;
    int m_opening = 0;
    int m_peakOpening = 0;
    bool m_closed = false;
    // Runs waiting for a turn; a woken one has been handed the freed turn.
    WaitList m_turns;
    // Per control socket being opened: the runs that wait to share it.
    QHash<QString, std::shared_ptr<WaitList>> m_sharers;
    // The turns held, by number, with the socket each opener makes (or none).
    QHash<quint64, QString> m_heldTurns;
    quint64 m_nextTurn = 1;
    // Looks for the sockets of the masters being opened while there are any.
    std::unique_ptr<QTimer> m_socketWatch;
    std::unique_ptr<QFileSystemWatcher> m_folderWatch;
    QSet<QString> m_watchedFolders;
    // The sockets whose master answered when last looked for: looked for
    // with a connection alone the next time.
    QSet<QString> m_answering;
    static constexpr qsizetype maxAnsweringRemembered = 4096;
};
