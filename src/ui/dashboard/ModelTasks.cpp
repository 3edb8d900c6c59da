/*
 * Starts a caller's coroutine on the model through TaskHandle, directly or from a queued call.
 */
#include "ui/dashboard/ModelTasks.h"

#include "app/AppViewModel.h"
#include "app/TaskHandle.h"

#include <QPointer>

void startModelTask(AppViewModel& model, ModelTaskBody body)
{
    // Checked when the task's function runs: if the model is gone by then, the body is not called.
    QPointer<AppViewModel> guarded(&model);
    TaskHandle::start([guarded, body = std::move(body)](CancelToken) {
        return guarded ? body(*guarded) : TaskHandle::nothing();
    });
}

void startModelTaskLater(AppViewModel& model, ModelTaskBody body)
{
    // Queued on the model itself: a model destroyed meanwhile drops the call.
    QMetaObject::invokeMethod(
        &model, [&model, body = std::move(body)]() mutable { startModelTask(model, std::move(body)); },
        Qt::QueuedConnection);
}
