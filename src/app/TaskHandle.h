#pragma once

// A cancellable task held by the application model (a monitoring loop, the
// maintenance loop, an eviction timer). Handles compare by identity.

#include "app/CancelToken.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

class TaskHandleState : public QObject {
    Q_OBJECT
public:
    CancelToken token;
    bool finished = false;
Q_SIGNALS:
    void done();
};

class TaskHandle {
public:
    using Body = std::function<QCoro::Task<>(CancelToken)>;

    TaskHandle() = default;

    // Starts the body at once; it runs up to its first suspension before this returns.
    static TaskHandle start(Body body);
    // Starts the body from the event loop, after the current work is done.
    static TaskHandle startLater(Body body);
    // A task that is already complete, for bodies with nothing to do.
    static QCoro::Task<> nothing();

    bool isValid() const { return bool(m_state); }
    void cancel() const;
    bool isCancelled() const;
    bool isFinished() const;
    CancelToken token() const;
    // Completes when the body has returned.
    QCoro::Task<> finished() const;

    bool operator==(const TaskHandle& other) const { return m_state == other.m_state; }

private:
    static QCoro::Task<> run(std::shared_ptr<TaskHandleState> state, Body body);
    std::shared_ptr<TaskHandleState> m_state;
};
