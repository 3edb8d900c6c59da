#pragma once

// How the shell gets the views that other libraries build: the dashboard,
// a server's detail view, the server editor, the sudo password sheet and the
// settings window's content. The shell sits below those libraries, so it
// asks through this interface; the program's factory (ui/factory) overrides
// what exists and leaves the rest to the placeholders here.
//
// A page of the detail area comes with the widget it adds to the window's
// toolbar (its trailing items: a search field and buttons, say). The main
// window owns both and deletes them when another page is shown; a server's
// detail page is made afresh for every server shown.

#include "daemon/DalvernTypes.h"
#include "ui/shell/SudoPasswordSheet.h"

#include <QString>

class AppViewModel;
class QDialog;
class QWidget;
class Updater;

struct ShellPage {
    QWidget* content = nullptr;
    QWidget* toolbarItems = nullptr; // optional
};

class ViewFactory {
public:
    virtual ~ViewFactory() = default;

    virtual ShellPage makeDashboard(AppViewModel& model);
    virtual ShellPage makeServerDetail(AppViewModel& model, const Server& server);
    // The add or edit dialog of a server; `isNew` for a server not stored yet.
    virtual QDialog* makeServerEditor(AppViewModel& model, const Server& server, bool isNew, QWidget* parent);
    // The sudo password sheet for a request; it calls `onAnswer` once.
    virtual QDialog* makeSudoSheet(AppViewModel& model, const SudoPasswordRequest& request, SudoAnswer onAnswer,
        QWidget* parent);
    // The content of the settings window; its Updates pane shows the updater,
    // or that there is none.
    virtual QWidget* makeSettingsContent(AppViewModel& model, Updater* updater);
    // The Updates tab of the settings window: a placeholder here; the settings
    // views give the pane of the updater, or of its absence.
    virtual QWidget* makeUpdatesPane(AppViewModel& model, Updater* updater);

protected:
    // How the sudo sheet tries a password: "true" under sudo on the server,
    // through the model's daemon service.
    virtual SudoPasswordCheck sudoPasswordCheck(AppViewModel& model);
};

// A page that says what will be there, for views not built yet.
QWidget* makePlaceholderPage(const QString& title, const QString& subtitle);
