/*
 * Runs a coroutine body under a shared state that holds its cancel token and its finished flag.
 * Handles are copies of one pointer to that state, and the running coroutine holds it too, so
 * dropping a handle neither stops nor cancels the body.
 */
#include "app/TaskHandle.h"

#include <QCoroSignal>
#include <QTimer>

QCoro::Task<> TaskHandle::run(std::shared_ptr<TaskHandleState> state, Body body)
{
    // A task cancelled before its start skips the body but still counts as finished, so waiters
    // are released.
    if (!state->token.isCancelled())
        co_await body(state->token);
    // Set before the signal, so code resumed by done() already sees the task as finished.
    state->finished = true;
    Q_EMIT state->done();
}

TaskHandle TaskHandle::start(Body body)
{
    TaskHandle handle;
    handle.m_state = std::make_shared<TaskHandleState>();
    run(handle.m_state, std::move(body)); // detached: the frame frees itself when done
    return handle;
}

TaskHandle TaskHandle::startLater(Body body)
{
    TaskHandle handle;
    handle.m_state = std::make_shared<TaskHandleState>();
    QTimer::singleShot(0, handle.m_state.get(), [state = handle.m_state, body = std::move(body)]() mutable {
        run(state, std::move(body));
    });
    return handle;
}

QCoro::Task<> TaskHandle::nothing()
{
    co_return;
}

void TaskHandle::cancel() const
{
    if (m_state)
        m_state->token.cancel();
}

bool TaskHandle::isCancelled() const
{
    return m_state && m_state->token.isCancelled();
}

bool TaskHandle::isFinished() const
{
    return !m_state || m_state->finished;
}

CancelToken TaskHandle::token() const
{
    return m_state ? m_state->token : CancelToken();
}

QCoro::Task<> TaskHandle::finished() const
{
    // This copy keeps the signal's sender alive while waiting, even if the handle is reassigned
    // meanwhile.
    const std::shared_ptr<TaskHandleState> state = m_state;
    if (!state || state->finished)
        co_return;
    co_await qCoro(state.get(), &TaskHandleState::done);
}
