// The program: the real services, the one application model and the windowed
// application around it. Without a display (the offscreen platform) it starts
// and monitors all the same. Ctrl-C and termination end the event loop, so
// buffered samples are written.

#include "app/AppViewModel.h"
#include "app/SystemServices.h"
#include "model/PersistenceService.h"
#include "model/TerminalText.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/shell/ProgramOptions.h"
#include "ui/shell/SingleInstance.h"
#include "ui/shell/TarnelApp.h"
#include "update/SettingsFileLocation.h"
#include "update/Updater.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Caught from the start, before the single-instance lock is taken: a signal
// that arrives while the program is still starting waits in the pipe and ends
// the event loop as soon as it runs, so the lock is always let go.
void catchQuitSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

void quitOnSignals(QCoreApplication& app, AppViewModel& model)
{
    if (signalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &model, [&model] { TarnelApp::quitProgram(model); });
}

} // namespace

int main(int argc, char** argv)
{
    // Passwords pass through this process (keyring, editor, sudo sheet): no
    // core file, no ptrace by the user's other programs, and what is in
    // /proc/<pid>/ owned by root. Before anything is read.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNEL_VERSION));
    // Before the display is opened: these need none.
    if (const std::optional<int> exitCode = program_options::answerInformationRequest(argc, argv))
        return *exitCode;
    QApplication app(argc, argv);
    catchQuitSignals();
    settings_file::useProgramFolder();
    QGuiApplication::setDesktopFileName(QStringLiteral("tarnel"));
    // The tray keeps the program running with the window closed; the window
    // decides when closing it quits.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool isTesting = TarnelApp::isTestingArguments(QCoreApplication::arguments());
    std::unique_ptr<SingleInstance> instance;
    if (!isTesting) {
        SingleInstance::Claim claim = SingleInstance::claim(PersistenceService::shared().dataDirectory());
        if (!claim.message.isEmpty())
            terminal::printLine(stderr, claim.message);
        if (claim.outcome == SingleInstance::Outcome::failed)
            return 1;
        if (claim.outcome == SingleInstance::Outcome::alreadyRunning)
            return 0; // the running instance came forward
        instance = std::move(claim.instance);
    }

    SystemServices system;
    AppViewModel model(!isTesting, system.services(!isTesting));
    // None in test mode or in a build without an update feed.
    const std::unique_ptr<Updater> updater = Updater::create();
    quitOnSignals(app, model);
    TarnelViewFactory factory;
    TarnelApp tarnel(model, factory, isTesting);
    tarnel.setUpdater(updater.get());
    QObject::connect(&tarnel, &TarnelApp::quitRequested, &model, [&model] { TarnelApp::quitProgram(model); }, Qt::QueuedConnection);
    if (instance)
        QObject::connect(instance.get(), &SingleInstance::raiseRequested, &tarnel, &TarnelApp::showMainWindow);
    tarnel.start();
    return app.exec();
}
