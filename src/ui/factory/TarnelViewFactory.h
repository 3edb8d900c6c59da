#pragma once

// The program's views, handed to the shell. The shell's placeholders stand in
// for the views that have not been built yet; each view library (dashboard,
// detail, editor, settings) overrides its function here and is added to this
// library's dependencies.

#include "ui/shell/ViewFactory.h"

class TarnelViewFactory : public ViewFactory {
public:
    // Installs the views' own accessible interfaces, before the program
    // makes its first widget.
    TarnelViewFactory();

    // The dashboard, with its search field and buttons for the toolbar; its
    // add and edit dialogs come from this factory.
    ShellPage makeDashboard(AppViewModel& model) override;

    // The add and edit dialog of a server.
    QDialog* makeServerEditor(AppViewModel& model, const Server& server, bool isNew, QWidget* parent) override;

    // The settings window's tabs, with the Updates pane this factory makes.
    QWidget* makeSettingsContent(AppViewModel& model, Updater* updater) override;
    QWidget* makeUpdatesPane(AppViewModel& model, Updater* updater) override;

    // The selected server's detail view.
    ShellPage makeServerDetail(AppViewModel& model, const Server& server) override;
};
