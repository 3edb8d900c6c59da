#include "ui/factory/TarnelViewFactory.h"

#include "ui/settings/SettingsView.h"

QWidget* TarnelViewFactory::makeSettingsContent(AppViewModel& model)
{
    SettingsEnvironment environment;
    environment.makeUpdatesPane = [this, &model] { return makeUpdatesPane(model); };
    return new SettingsView(model, environment);
}
