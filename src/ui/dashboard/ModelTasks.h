#pragma once

// How views start the model's asynchronous operations ("Refresh Now", a
// history reload, the daemon update): the view neither keeps, awaits nor
// cancels the task; progress shows through the model's state. A task started
// later runs from the event loop after the current work, and not at all when
// the model is gone by then.
//
//   startModelTaskLater(model, [id](AppViewModel& m) { return m.loadHistory(id); });

#include <QCoroTask>

#include <functional>

class AppViewModel;

using ModelTaskBody = std::function<QCoro::Task<>(AppViewModel&)>;

void startModelTask(AppViewModel& model, ModelTaskBody body);
void startModelTaskLater(AppViewModel& model, ModelTaskBody body);
