#pragma once

// Starting another copy of the program in our place: after an update was
// installed over the AppImage, or after the AppImage moved into
// ~/Applications. The new process gets our arguments and an environment
// without what the AppImage runtime set for this run (its own runtime sets
// them afresh, and this run's mount goes away when we quit).
//
// Hand-over of the single-instance lock: the new process would otherwise
// find our lock taken, ask us to come forward and exit. The variable
// handOverVariable tells it to wait for the lock instead, which we give up
// by quitting once it runs.
//
// The starter is injected so that tests can watch what would be started.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

struct ProcessStart {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

// Starts the program detached; true once it runs, else false with the reason
// in *error.
using ProcessStarter = std::function<bool(const ProcessStart& start, QString* error)>;

namespace relaunch {

// Set to the quitting process's id in the environment of its successor.
inline constexpr char handOverVariable[] = "TARNEL_LOCK_HANDOVER";

// QProcess::startDetached.
ProcessStarter detachedStarter();

// current without the runtime's variables of the AppImage mounted at
// mountPath (empty when not an AppImage), without search-path entries inside
// that mount, and with the hand-over from this process.
QProcessEnvironment successorEnvironment(const QProcessEnvironment& current, const QString& mountPath);

// Starts program with arguments as our successor; true once it runs.
bool start(const ProcessStarter& starter, const QString& program, const QStringList& arguments,
    const QProcessEnvironment& current, const QString& mountPath, QString* error);

} // namespace relaunch
