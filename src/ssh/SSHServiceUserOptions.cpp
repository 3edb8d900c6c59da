// The look-up of what the user's own ssh configuration asks of a run's
// clients where it decides which host keys are trusted (see
// SSHUserHostKeyOptions in SSHService.h): one `ssh -G` per hop, with the
// run's own options and destination, read by UserKnownHostsCommand.h, and
// whether a certificate authority of the known_hosts files it names vouches
// for the hop's host.

#include "ssh/SSHService.h"

#include "ssh/KnownHostsEditor.h"
#include "ssh/UserKnownHostsCommand.h"

namespace {

// The hop's arguments without our choice for hosts it does not know (the
// first option of its kind), so that the client reports the user's own.
QStringList withoutNewHostsOption(QStringList arguments)
{
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-o") && arguments.at(i + 1).startsWith(QLatin1String("StrictHostKeyChecking="))) {
            arguments.remove(i, 2);
            break;
        }
    }
    return arguments;
}

} // namespace

QCoro::Task<SSHService::UserHostKeyOptions> SSHService::userHostKeyOptions(Server server, bool fresh,
    QString targetPipe, QString jumpPipe, std::optional<QProcessEnvironment> environment)
{
    // The client reads the configuration for the options and destination it
    // is given: the run's own, without the recorder.
    QStringList targetArguments = runArguments(QString(), server, fresh, targetPipe, jumpPipe);
    targetArguments.removeLast();
    QCoro::Task<UserHostKeyOptions::Hop> target = userHostKeyOptionsOfHop(withoutNewHostsOption(targetArguments), environment);
    std::optional<QCoro::Task<UserHostKeyOptions::Hop>> jump;
    if (server.jumpHost && !server.jumpHost->hostname.isEmpty()) {
        const JumpHost& hop = *server.jumpHost;
        const QStringList jumpArguments = sshArguments(hop, std::nullopt, server.id, fresh, !jumpPipe.isEmpty(), m_controlFolder)
            << QStringLiteral("--") << sanitizedHostComponent(hop.username) + QLatin1Char('@') + sanitizedHostComponent(hop.hostname);
        jump = userHostKeyOptionsOfHop(withoutNewHostsOption(jumpArguments), environment);
    }
    UserHostKeyOptions options;
    options.target = co_await std::move(target);
    if (jump)
        options.jump = co_await std::move(*jump);
    co_return options;
}

QCoro::Task<SSHService::UserHostKeyOptions::Hop> SSHService::userHostKeyOptionsOfHop(QStringList hopArguments,
    std::optional<QProcessEnvironment> environment)
{
    // "-G" first, so that a wrapper of the client can tell the look-up apart.
    ChildProcessRequest request { m_sshProgram, QStringList { QStringLiteral("-G") } + hopArguments, std::move(environment),
        std::nullopt, std::chrono::milliseconds(KnownHostsEditor::toolTimeoutMilliseconds), user_known_hosts_command::maxDumpBytes };
    UserHostKeyOptions::Hop hop;
    hop.authorityVouches = true;
    std::optional<KnownHostsTarget> known;
    try {
        const ChildProcessOutcome outcome = co_await m_processes.run(std::move(request));
        if (!outcome.crashed && outcome.exitCode == 0 && !outcome.overflowedChannel) {
            hop.knownHostsCommand = user_known_hosts_command::fromConfigDump(outcome.standardOutput);
            hop.refusesNewHosts = user_known_hosts_command::refusesNewHosts(outcome.standardOutput);
            // The same dump names the files and the name the hop's client
            // looks the host up under; files it cannot name for certain
            // may vouch.
            const QString dump = QString::fromUtf8(outcome.standardOutput);
            if (known_hosts::namesFilesForCertain(dump))
                known = known_hosts::targetFromConfigDump(dump);
        }
    } catch (const ProcessLaunchError&) {
    }
    if (known) {
        KnownHostsEditor::Programs programs;
        programs.ssh = m_sshProgram;
        hop.authorityVouches = co_await KnownHostsEditor::authorityVouches(*known, programs);
    }
    co_return hop;
}
