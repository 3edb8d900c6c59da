#pragma once

// Shows the sudo password sheet over a window whenever the model asks for a
// sudo password: the main window's presenter shows requests outside a server
// removal, the server editor's (made while it removes) those during one. A request that arrives while the
// window is hidden or minimised brings the window up first, so it never waits
// unseen. Whichever way the sheet closes, the request is answered exactly
// once: with the checked password, or with nothing (cancelled). When the
// model's request goes away by other means, the sheet closes without
// answering.

#include "app/SudoPromptPresenter.h"
#include "daemon/DalvernTypes.h"

#include <QObject>
#include <QPointer>

class AppViewModel;
class QDialog;
class QWidget;
class ViewFactory;

class SudoPresenter : public QObject {
    Q_OBJECT

public:
    // Which requests the presenter shows.
    enum class Scope { outsideRemovals, serverRemoval };

    SudoPresenter(AppViewModel& model, ViewFactory& factory, QWidget* window, QObject* parent = nullptr,
        Scope scope = Scope::outsideRemovals);

    QDialog* sheet() const { return m_sheet; }
    // Answers the open prompt as cancelled and closes the sheet.
    void cancelOpenPrompt();

private:
    void follow();
    void answer(std::optional<QString> password);
    void closeSheet();

    AppViewModel& m_model;
    // While this presenter lives, the model may open prompts for it to show.
    SudoPromptPresenter m_registration;
    ViewFactory& m_factory;
    QWidget* m_window;
    Scope m_scope;
    QPointer<QDialog> m_sheet;
    QUuid m_sheetRequest;   // the request the open sheet answers
    bool m_answered = false; // for that request
};
