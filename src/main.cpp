// Until the main window exists, tarnel runs headless: it loads the data
// folder, monitors every enabled server, and prints what it sees. Every line
// goes through terminal::printLine: names, uptimes, errors and alert texts
// come from servers and must not drive the terminal.

#include "app/AppViewModel.h"
#include "app/SystemServices.h"
#include "model/Numbers.h"
#include "model/TerminalText.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Ctrl-C and termination end the event loop, so buffered samples are written
// and the runs still in flight are ended.
void quitOnSignals(QCoreApplication& app, AppViewModel& model)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &model, [&model] {
        model.prepareToQuit();
        QCoreApplication::quit();
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

void printStatus(AppViewModel& model)
{
    for (const Server& server : model.servers()) {
        QString line = QStringLiteral("  %1 (%2@%3:%4): ").arg(server.name, server.username, server.hostname).arg(server.port);
        if (!server.isEnabled) {
            line += QStringLiteral("disabled");
        } else if (model.connectionErrors().contains(server.id)) {
            line += model.connectionErrors().value(server.id);
        } else if (model.latestStats().contains(server.id)) {
            const ServerStats& s = model.latestStats()[server.id];
            line += QStringLiteral("CPU %1%, memory %2%, %3").arg(numbers::format("%.1f", s.cpu.usagePercent),
                numbers::format("%.1f", s.memory.usagePercent), s.uptime);
        } else {
            line += QStringLiteral("waiting for the first poll");
        }
        if (model.isSnoozed(server.id))
            line += QStringLiteral(" (snoozed)");
        terminal::printLine(stdout, line);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnel"));
    SystemServices system;
    AppViewModel model(true, system.services());
    quitOnSignals(app, model);
    terminal::printLine(stdout, QStringLiteral("Data folder: ") + model.persistence().dataDirectory());
    terminal::printLine(stdout, QStringLiteral("Servers: %1, groups: %2, alerts: %3")
                                    .arg(model.servers().size())
                                    .arg(model.serverGroups().size())
                                    .arg(model.alerts().size()));

    // New alerts go to the front of the list: print those before the newest seen.
    QUuid newestSeen = model.alerts().isEmpty() ? QUuid() : model.alerts().first().id;
    QObject::connect(&model, &AppViewModel::alertsChanged, &model, [&] {
        const QList<MonitorAlert>& alerts = model.alerts();
        qsizetype fresh = 0;
        while (fresh < alerts.size() && alerts[fresh].id != newestSeen)
            ++fresh;
        if (fresh == alerts.size() && !newestSeen.isNull())
            fresh = 0; // the list was cleared or trimmed past it
        for (qsizetype i = fresh - 1; i >= 0; --i)
            terminal::printLine(stdout, QStringLiteral("Alert (%1) %2: %3")
                                            .arg(alertSeverityText(alerts[i].severity), alerts[i].serverName, alerts[i].message));
        newestSeen = alerts.isEmpty() ? QUuid() : alerts.first().id;
    });

    QTimer status;
    QObject::connect(&status, &QTimer::timeout, &model, [&] {
        terminal::printLine(stdout, u"Status:");
        printStatus(model);
    });
    status.start(30000);
    QTimer::singleShot(5000, &model, [&] {
        terminal::printLine(stdout, u"Status:");
        printStatus(model);
    });

    model.startMonitoring();
    return app.exec();
}
