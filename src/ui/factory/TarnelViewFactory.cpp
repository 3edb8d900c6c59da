#include "ui/factory/TarnelViewFactory.h"

#include "ui/editor/ServerEditDialog.h"

QDialog* TarnelViewFactory::makeServerEditor(AppViewModel& model, const Server& server, bool isNew, QWidget* parent)
{
    return new ServerEditDialog(model, server, isNew, ServerEditorServices::system(*this), parent);
}
