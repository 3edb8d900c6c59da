/*
 * Makes the shell's pages, the server dialog and the settings content. The dashboard, the detail
 * toolbar and the settings get callbacks that lead back to this factory, so they open dialogs and
 * panes without knowing their classes. Those callbacks hold this factory and the model by
 * reference, so both must outlive the widgets made here.
 */
#include "ui/factory/TarnelViewFactory.h"

#include "ui/charts/DeployMarkerStripAccessible.h"
#include "ui/dashboard/DashboardToolbar.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/detail/DetailToolbar.h"
#include "ui/detail/ServerDetailView.h"
#include "ui/editor/ServerEditDialog.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdatesPane.h"

TarnelViewFactory::TarnelViewFactory()
{
    DeployMarkerStripAccessible::install();
}

ShellPage TarnelViewFactory::makeDashboard(AppViewModel& model)
{
    // The factory lives as long as the program, so the page may keep asking it.
    auto* dashboard = new DashboardView(model, [this, &model](const Server& server, bool isNew, QWidget* parent) {
        return makeServerEditor(model, server, isNew, parent);
    });
    return { dashboard, dashboard->toolbarItems() };
}

ShellPage TarnelViewFactory::makeServerDetail(AppViewModel& model, const Server& server)
{
    auto* toolbar = new DetailToolbar(model, server, [this, &model](const Server& shown, QWidget* parent) {
        // The toolbar belongs to a server that is already stored, hence the fixed false for isNew.
        return makeServerEditor(model, shown, false, parent);
    });
    return { new ServerDetailView(model, server), toolbar };
}

QDialog* TarnelViewFactory::makeServerEditor(AppViewModel& model, const Server& server, bool isNew, QWidget* parent)
{
    // Each dialog gets its own set of services, which points back to this factory.
    return new ServerEditDialog(model, server, isNew, ServerEditorServices::system(*this), parent);
}

QWidget* TarnelViewFactory::makeSettingsContent(AppViewModel& model, Updater* updater)
{
    SettingsEnvironment environment;
    environment.updater = updater;
    // The call is virtual, so a subclass that overrides makeUpdatesPane also changes the pane
    // inside the settings.
    environment.makeUpdatesPane = [this, &model, updater] { return makeUpdatesPane(model, updater); };
    return new SettingsView(model, environment);
}

QWidget* TarnelViewFactory::makeUpdatesPane(AppViewModel&, Updater* updater)
{
    return new UpdatesPane(updater);
}
