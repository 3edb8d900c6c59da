// A small program for the shutdown test: it starts SSH runs through the
// shared runner that never end by themselves, and quits on SIGTERM the way
// the application does (the signal ends the event loop). Whatever the shared
// runner does when the application quits is then visible from outside.
//
// Arguments: <silent server port> <sshd port> <key accepted by sshd> <askpass program>
// Prints "started" once every run is under way, and after the event loop has
// ended one line per run ("run <n>: <error description>") and "live <count>".

#include "ssh/CommandErrorText.h"
#include "ssh/SSHService.h"

#include <QCoreApplication>
#include <QSocketNotifier>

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

void quitOnSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

QCoro::Task<void> record(QCoro::Task<QString> run, QString* outcome)
{
    try {
        *outcome = QStringLiteral("succeeded with ") + co_await std::move(run);
    } catch (const std::exception& error) {
        *outcome = commandErrorDescription(error);
    }
}

Server serverAt(quint16 port, const char* user, const AuthMethod& auth)
{
    Server server = Server::makeNew();
    server.hostname = QStringLiteral("127.0.0.1");
    server.port = port;
    server.username = QString::fromLatin1(user);
    server.authMethod = auth;
    return server;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: %s <silent port> <sshd port> <key> <askpass program>\n", argv[0]);
        return 2;
    }
    quitOnSignals(app);
    const quint16 silentPort = quint16(arguments[1].toUInt());
    const quint16 sshdPort = quint16(arguments[2].toUInt());
    const AuthMethod key = AuthMethod::sshKey(arguments[3]);
    const QString password = QStringLiteral("unused");

    SSHService& service = SSHService::shared();
    service.setAskpassProgram(arguments[4]);

    const Server silentKey = serverAt(silentPort, "tarnel-key", key);
    const Server silentPassword = serverAt(silentPort, "tarnel-pw", AuthMethod::password());
    const Server answeringPassword = serverAt(sshdPort, "tarnel-pw", AuthMethod::password());
    Server behindSilentJump = serverAt(sshdPort, "tarnel-key", key);
    behindSilentJump.jumpHost = JumpHost { QStringLiteral("127.0.0.1"), silentPort, QStringLiteral("tarnel-pw"), AuthMethod::password() };

    const auto targetLogin = [&](const Server& server) {
        SSHPasswords passwords;
        passwords.target = SSHPasswords::Login { SSHService::targetEndpoint(server), std::nullopt, password };
        return passwords;
    };
    SSHPasswords jumpLogin;
    jumpLogin.jump = SSHPasswords::Login { *behindSilentJump.jumpHost, std::nullopt, password };

    // Shared and one-off connections; a password login stalled before its
    // prompt and one whose askpass program never answers; a jump host stalled.
    const QString command = QStringLiteral("echo never");
    constexpr double longTimeout = 600;
    std::vector<QCoro::Task<QString>> runs;
    runs.push_back(service.execute(command, silentKey, longTimeout, std::nullopt, SSHPasswords {}, false));
    runs.push_back(service.execute(command, silentKey, longTimeout, std::nullopt, SSHPasswords {}, true));
    runs.push_back(service.execute(command, silentPassword, longTimeout, std::nullopt, targetLogin(silentPassword), false));
    runs.push_back(service.execute(command, answeringPassword, longTimeout, std::nullopt, targetLogin(answeringPassword), true));
    runs.push_back(service.execute(command, behindSilentJump, longTimeout, std::nullopt, jumpLogin, false));

    QStringList outcomes(qsizetype(runs.size()), QStringLiteral("still running"));
    std::vector<QCoro::Task<void>> recorders;
    for (size_t i = 0; i < runs.size(); ++i)
        recorders.push_back(record(std::move(runs[i]), &outcomes[qsizetype(i)]));
    std::printf("started\n");
    std::fflush(stdout);

    const int status = app.exec();
    for (qsizetype i = 0; i < outcomes.size(); ++i)
        std::printf("run %lld: %s\n", static_cast<long long>(i), qPrintable(outcomes[i]));
    std::printf("live %lld\n", static_cast<long long>(service.childProcesses().liveRunCount()));
    std::fflush(stdout);
    return status;
}
