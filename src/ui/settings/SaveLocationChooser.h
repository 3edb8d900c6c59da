#pragma once

// Where an export is saved: the user picks a file in a save dialog. Views ask
// through this interface so that tests can answer in its place.
//
//   const std::optional<QString> path = co_await chooseSaveLocation(chooser, window(), request);
//   if (!path) co_return; // cancelled, or the window went away

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

struct SaveRequest {
    QString title;         // "Export CSV"
    QString suggestedName; // the file name offered
    QString filter;        // "CSV files (*.csv)"
    QString defaultSuffix; // "csv"
};

class SaveLocationChooser {
public:
    using Answer = std::function<void(std::optional<QString>)>;

    virtual ~SaveLocationChooser() = default;
    // Calls `answer` exactly once: the chosen path, or nothing when the user
    // cancelled or the dialog went away with its window. It may answer before
    // returning.
    virtual void choose(QWidget* parent, const SaveRequest& request, Answer answer) = 0;
};

// A save dialog of its own over the parent's window, starting in the
// documents folder.
class FileDialogChooser final : public SaveLocationChooser {
public:
    void choose(QWidget* parent, const SaveRequest& request, Answer answer) override;
};

// Waits for the chooser's answer.
class SaveLocationAwaiter {
public:
    SaveLocationAwaiter(SaveLocationChooser& chooser, QWidget* parent, SaveRequest request);

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle);
    std::optional<QString> await_resume() const { return m_state->result; }

private:
    struct State {
        std::optional<QString> result;
        std::coroutine_handle<> handle;
        bool answered = false;
        bool suspended = false;
    };
    SaveLocationChooser& m_chooser;
    QPointer<QWidget> m_parent;
    SaveRequest m_request;
    std::shared_ptr<State> m_state;
};

inline SaveLocationAwaiter chooseSaveLocation(SaveLocationChooser& chooser, QWidget* parent, SaveRequest request)
{
    return SaveLocationAwaiter(chooser, parent, std::move(request));
}
