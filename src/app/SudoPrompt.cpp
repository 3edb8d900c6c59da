// The privilege request of a daemon operation and the one sudo password
// prompt of the application: the request probes the server, opens the prompt
// when sudo wants a password and waits for the sheet's answer; presenters
// (the windows that can show the sheet) register, so that a prompt nobody can
// see ends cancelled instead of waiting for ever. GUI thread only.

#include "app/AppViewModel.h"

#include "daemon/DalvernError.h"

#include <coroutine>
#include <memory>

namespace {

// The answer that one waiting request gets, exactly once.
struct SudoAnswer {
    std::optional<QString> answer;
    bool answered = false;
    std::coroutine_handle<> waiting;

    void give(std::optional<QString> value)
    {
        if (answered)
            return;
        answered = true;
        answer = std::move(value);
        if (std::coroutine_handle<> handle = std::exchange(waiting, {}))
            handle.resume();
    }
};

struct SudoAnswerAwaiter {
    std::shared_ptr<SudoAnswer> state;
    bool await_ready() const noexcept { return state->answered; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiting = handle; }
    std::optional<QString> await_resume() const { return state->answer; }
};

// Made outside the coroutine: GCC mishandles a capturing temporary in a
// coroutine's frame.
std::function<void(std::optional<QString>)> answerTo(std::shared_ptr<SudoAnswer> state)
{
    return [state = std::move(state)](std::optional<QString> answer) { state->give(std::move(answer)); };
}

} // namespace

QCoro::Task<SudoMode> AppViewModel::requestPrivilege(Server server, DaemonAction action)
{
    QPointer<AppViewModel> self(this);
    const PrivilegeLevel level = co_await m_dalvern->detectPrivilege(server);
    switch (level) {
    case PrivilegeLevel::root:
        co_return SudoMode::root();
    case PrivilegeLevel::passwordless:
        co_return SudoMode::passwordless();
    case PrivilegeLevel::noSudo:
        throw DalvernError::sudoUnavailable(server.username);
    case PrivilegeLevel::password:
        break;
    }
    if (!self || isGone())
        throw DalvernError::cancelled();
    // The test and the opening happen without a suspension in between, so two
    // requests can never both open a prompt.
    if (m_sudoContinuation)
        throw DalvernError::sudoPromptBusy();
    if (m_sudoPresenters == 0)
        throw DalvernError::cancelled();
    SudoAnswerAwaiter waiting { std::make_shared<SudoAnswer>() };
    std::function<void(std::optional<QString>)> continuation = answerTo(waiting.state);
    presentSudoPrompt(std::move(continuation), server, action);
    const std::optional<QString> answer = co_await waiting;
    if (!answer || answer->isEmpty())
        throw DalvernError::cancelled();
    co_return SudoMode::password(*answer);
}

void AppViewModel::presentSudoPrompt(std::function<void(std::optional<QString>)> continuation, const Server& server,
    DaemonAction action)
{
    m_sudoContinuation = std::move(continuation);
    Q_EMIT sudoContinuationChanged();
    m_sudoPasswordRequest = SudoPasswordRequest::make(server, action);
    Q_EMIT sudoPasswordRequestChanged();
}

void AppViewModel::answerSudoPasswordRequest(std::optional<QString> answer)
{
    m_sudoPasswordRequest.reset();
    Q_EMIT sudoPasswordRequestChanged();
    // Cleared before the request resumes, so it resumes exactly once.
    std::function<void(std::optional<QString>)> continuation = std::exchange(m_sudoContinuation, {});
    Q_EMIT sudoContinuationChanged();
    if (continuation)
        continuation(std::move(answer));
}

SudoPromptPresenter AppViewModel::registerSudoPresenter()
{
    ++m_sudoPresenters;
    return SudoPromptPresenter(this);
}

void AppViewModel::sudoPresenterLeft()
{
    --m_sudoPresenters;
    if (m_sudoPresenters > 0 || !m_sudoPasswordRequest || isGone())
        return;
    // Answered from the event loop, not inside the window's teardown; a window
    // that registers in the meantime takes the prompt over.
    const QUuid requestId = m_sudoPasswordRequest->id;
    QMetaObject::invokeMethod(
        this,
        [this, requestId] {
            if (m_sudoPresenters == 0 && m_sudoPasswordRequest && m_sudoPasswordRequest->id == requestId)
                answerSudoPasswordRequest(std::nullopt);
        },
        Qt::QueuedConnection);
}

// --- SudoPromptPresenter -----------------------------------------------------

SudoPromptPresenter::SudoPromptPresenter(AppViewModel* model)
    : m_model(model)
{
}

SudoPromptPresenter::SudoPromptPresenter(SudoPromptPresenter&& other) noexcept
    : m_model(std::exchange(other.m_model, nullptr))
{
}

SudoPromptPresenter& SudoPromptPresenter::operator=(SudoPromptPresenter&& other) noexcept
{
    if (this != &other) {
        leave();
        m_model = std::exchange(other.m_model, nullptr);
    }
    return *this;
}

SudoPromptPresenter::~SudoPromptPresenter()
{
    leave();
}

void SudoPromptPresenter::leave()
{
    if (AppViewModel* model = std::exchange(m_model, nullptr))
        model->sudoPresenterLeft();
}
