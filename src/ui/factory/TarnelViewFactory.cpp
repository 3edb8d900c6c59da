#include "ui/factory/TarnelViewFactory.h"

#include "ui/dashboard/DashboardToolbar.h"
#include "ui/dashboard/DashboardView.h"

ShellPage TarnelViewFactory::makeDashboard(AppViewModel& model)
{
    // The factory lives as long as the program, so the page may keep asking it.
    auto* dashboard = new DashboardView(model, [this, &model](const Server& server, bool isNew, QWidget* parent) {
        return makeServerEditor(model, server, isNew, parent);
    });
    return { dashboard, dashboard->toolbarItems() };
}
