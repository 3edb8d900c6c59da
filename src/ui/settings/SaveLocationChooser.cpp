/*
 * Bridges a callback-style save dialog to co_await. The awaiter passes the chooser a callback that
 * stores the path in a shared state, then either carries on at once or lets the callback resume
 * the coroutine later.
 */
#include "ui/settings/SaveLocationChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

void FileDialogChooser::choose(QWidget* parent, const SaveRequest& request, Answer answer)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The reported documents folder may be empty or not exist on disk; the home folder then takes
    // its place.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, request.title,
        QDir(folder).filePath(request.suggestedName), request.filter);
    dialog->setObjectName(QStringLiteral("saveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(request.defaultSuffix);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Answered once: on finishing, or when the dialog goes with its window.
    auto pending = std::make_shared<Answer>(std::move(answer));
    // The callback is swapped out before it is called, so when destroyed follows finished the
    // second reply finds it empty and does nothing.
    const auto reply = [pending](std::optional<QString> path) {
        if (Answer once = std::exchange(*pending, {}))
            once(std::move(path));
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, reply](int result) {
        const QStringList files = dialog->selectedFiles();
        reply(result == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.first()) : std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed, [reply] { reply(std::nullopt); });
    dialog->open();
}

SaveLocationAwaiter::SaveLocationAwaiter(SaveLocationChooser& chooser, QWidget* parent, SaveRequest request)
    : m_chooser(chooser)
    , m_parent(parent)
    , m_request(std::move(request))
    , m_state(std::make_shared<State>())
{
}

// Returning false continues the coroutine without suspending; with the parent gone that yields an
// empty result.
bool SaveLocationAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_state->handle = handle;
    if (!m_parent) {
        m_state->answered = true;
        return false;
    }
    const std::shared_ptr<State> state = m_state;
    m_chooser.choose(m_parent, m_request, [state](std::optional<QString> path) {
        state->result = std::move(path);
        state->answered = true;
        // An answer given inside choose() finds suspended still false and must not resume here, as
        // await_suspend then returns false itself.
        if (state->suspended)
            state->handle.resume();
    });
    if (m_state->answered)
        return false; // answered at once: carry on without suspending
    m_state->suspended = true;
    return true;
}
