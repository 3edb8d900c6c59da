/*
 * Keeps one sheet in step with the model's current sudo request. Both model signals lead to
 * follow(), which opens, keeps or closes the sheet. The sheet's callback and its finished signal
 * both end in answer(), where m_answered lets only the first reach the model. m_sheetRequest names
 * the request being shown, and callbacks made for another id are ignored.
 */
#include "ui/shell/SudoPresenter.h"

#include "app/AppViewModel.h"
#include "ui/shell/ViewFactory.h"

#include <QDialog>
#include <QWidget>

SudoPresenter::SudoPresenter(AppViewModel& model, ViewFactory& factory, QWidget* window, QObject* parent, Scope scope)
    : QObject(parent)
    , m_model(model)
    , m_registration(model.registerSudoPresenter())
    , m_factory(factory)
    , m_window(window)
    , m_scope(scope)
{
    connect(&m_model, &AppViewModel::sudoPasswordRequestChanged, this, &SudoPresenter::follow);
    connect(&m_model, &AppViewModel::serverRemovalInProgressChanged, this, &SudoPresenter::follow);
    // Picks up a request made before the signals were connected.
    follow();
}

void SudoPresenter::follow()
{
    const std::optional<SudoPasswordRequest>& request = m_model.sudoPasswordRequest();
    const bool duringRemoval = m_model.serverRemovalInProgress().has_value();
    // Outside a removal, the outsideRemovals scope compares false with false and shows the
    // request; during one, only serverRemoval matches.
    const bool wanted = request && duringRemoval == (m_scope == Scope::serverRemoval);
    if (!wanted) {
        closeSheet();
        return;
    }
    // A repeated signal for the same request keeps the sheet and what was typed in it.
    if (m_sheet && m_sheetRequest == request->id)
        return;
    closeSheet();

    // A prompt nobody sees would wait for ever: bring the window up first.
    if (m_window->isHidden() || m_window->isMinimized()) {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    m_sheetRequest = request->id;
    m_answered = false;
    const QUuid requestId = request->id;
    QDialog* sheet = m_factory.makeSudoSheet(m_model, *request,
        [self = QPointer<SudoPresenter>(this), requestId](std::optional<QString> password) {
            if (self && self->m_sheetRequest == requestId)
                self->answer(std::move(password));
        },
        m_window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    // Any other way of closing it (Escape, the window manager) is a cancel.
    connect(sheet, &QDialog::finished, this, [this, requestId] {
        if (m_sheetRequest == requestId && !m_answered)
            answer(std::nullopt);
    });
    sheet->open();
}

void SudoPresenter::answer(std::optional<QString> password)
{
    if (m_answered)
        return;
    m_answered = true;
    const QUuid answered = m_sheetRequest;
    // Answering clears the model's request, which closes the sheet; the
    // resumed operation may already have asked again, for a sheet of its own.
    m_model.answerSudoPasswordRequest(std::move(password));
    if (m_sheetRequest == answered)
        closeSheet();
}

void SudoPresenter::closeSheet()
{
    // The members are reset before close(), which emits finished at once: its handler then finds
    // another id and does not answer.
    QPointer<QDialog> sheet = m_sheet;
    m_sheet = nullptr;
    m_sheetRequest = QUuid();
    if (sheet && sheet->isVisible())
        sheet->close();
    else if (sheet)
        sheet->deleteLater();
}

void SudoPresenter::cancelOpenPrompt()
{
    if (m_sheet && !m_answered)
        answer(std::nullopt);
}
