// The answer to the open sudo prompt. The request is cleared first, so the
// window's sheet closes, and the waiting operation is taken out of its field
// before it is resumed: a second answer (the sheet's dismissal after its own
// button answered) finds nothing to resume.

#include "app/AppViewModel.h"

void AppViewModel::answerSudoPasswordRequest(std::optional<QString> password)
{
    m_sudoPasswordRequest.reset();
    Q_EMIT sudoPasswordRequestChanged();
    std::function<void(std::optional<QString>)> waiting = std::exchange(m_sudoContinuation, nullptr);
    Q_EMIT sudoContinuationChanged();
    if (waiting)
        waiting(std::move(password));
}
