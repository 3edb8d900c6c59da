#include "ssh/SSHService.h"

#include "model/JsonCoding.h"
#include "model/Resources.h"
#include "ssh/KnownHosts.h"
#include "ssh/KnownHostsEditor.h"
#include "ssh/PrivateTemporaryFolder.h"
#include "ssh/SSHClientLog.h"
#include "ssh/SSHPasswordPipe.h"
#include "ssh/SSHRunLeftovers.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcessEnvironment>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>
#include <pwd.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/un.h>

namespace {

const QString passwordPipeVariable = QStringLiteral("TARNEL_SSH_PASSWORD_PIPE");
// The one login whose password prompt the askpass program answers from the
// pipe, with its port and the client that resolves it through the user's
// configuration (HostName, HostKeyAlias).
const QString passwordLoginVariable = QStringLiteral("TARNEL_SSH_PASSWORD_LOGIN");
const QString passwordPortVariable = QStringLiteral("TARNEL_SSH_PASSWORD_PORT");
const QString sshProgramVariable = QStringLiteral("TARNEL_SSH_PROGRAM");

bool isPlainShellCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == ':' || c == '@';
}

std::chrono::milliseconds timeoutDuration(std::optional<double> seconds)
{
    double value = seconds.value_or(SSHService::defaultTimeout);
    if (!std::isfinite(value))
        value = SSHService::defaultTimeout;
    value = std::clamp(value, 0.0, 365.0 * 86400);
    return std::chrono::milliseconds(qint64(std::llround(value * 1000)));
}

} // namespace

SSHService& SSHService::shared()
{
    static SSHService service = [] {
        raiseOpenFileLimit();
        if (QCoreApplication* application = QCoreApplication::instance()) {
            // Runs left behind would outlive the application: a client stalled
            // on a silent server waits for ever, and an askpass program started
            // after the pipe's writer has gone blocks on the pipe.
            QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] { shared().shutDown(); });
        }
        return SSHService(QStringLiteral("/usr/bin/ssh"), PrivateTemporaryFolder::choose());
    }();
    return service;
}

bool SSHService::shutDown()
{
    // The runner first: the runs let out of the queue must find it refusing.
    const bool ended = m_processes.shutDown();
    m_connections.close();
    return ended;
}

QStringList SSHService::masterSockets(const Server& server) const
{
    // The target's master first: its proxy command may run over the jump host's.
    QStringList sockets { controlSocketPath(server.id, server.jumpHost, targetEndpoint(server)) };
    if (server.jumpHost && !server.jumpHost->hostname.isEmpty())
        sockets << controlSocketPath(server.id, std::nullopt, *server.jumpHost);
    sockets.removeAll(QString());
    return sockets;
}

QCoro::Task<> SSHService::closeMasterConnections(Server server)
{
    co_await closeMasters(masterSockets(server));
}

QCoro::Task<> SSHService::closeReplacedMasterConnections(Server before, Server after)
{
    const QStringList kept = masterSockets(after);
    QStringList replaced = masterSockets(before);
    replaced.removeIf([&](const QString& socket) { return kept.contains(socket); });
    co_await closeMasters(replaced);
}

QCoro::Task<> SSHService::closeMasters(QStringList sockets)
{
    for (const QString& socket : std::as_const(sockets)) {
        if (!ConnectionQueue::hasMaster(socket) || m_processes.isShutDown())
            continue;
        // The client needs a destination but only talks to the master.
        ChildProcessRequest request { m_sshProgram,
            { QStringLiteral("-S"), percentEscaped(socket), QStringLiteral("-O"), QStringLiteral("exit"), QStringLiteral("--"),
                QStringLiteral("tarnel-master") },
            std::nullopt, std::nullopt, timeoutDuration(closeMasterTimeout), 64 * 1024 };
        try {
            co_await m_processes.run(std::move(request));
        } catch (const ProcessLaunchError&) {
            // Gone with its persist time instead.
        }
    }
}

void SSHService::raiseOpenFileLimit()
{
    // Hundreds of runs at once need more than the usual soft limit of 1024.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

SSHService::SSHService(QString sshProgram, std::optional<QString> temporaryFolder, int connectionLimit)
    : SSHService(std::move(sshProgram),
        PrivateTemporaryFolder::Choice { std::move(temporaryFolder), QStringLiteral("No private folder for SSH password pipes") },
        connectionLimit)
{
}

SSHService::SSHService(QString sshProgram, PrivateTemporaryFolder::Choice temporaryFolder, int connectionLimit)
    : m_sshProgram(std::move(sshProgram))
    , m_connections(connectionLimit)
{
    if (!temporaryFolder.folder) {
        m_temporaryFolderProblem = temporaryFolder.problem;
        return;
    }
    m_temporaryFolder = *temporaryFolder.folder;
    // What runs of a program that was killed left there.
    ssh_run_leftovers::removeFinished(m_temporaryFolder);
    const QString controlFolder = m_temporaryFolder + QStringLiteral("/tarnel-ssh");
    // A folder we cannot trust means no sharing rather than a socket someone
    // else planted. OpenSSH binds a temporary name 17 characters longer than
    // the socket's first; a path too long for a socket address would fail
    // every run, so that also means no sharing.
    const qsizetype longestSocketPath = QFile::encodeName(controlFolder).size() + qsizetype(sizeof "/cm-0123456789abcdef.0123456789abcdef") - 1;
    if (longestSocketPath < qsizetype(sizeof(sockaddr_un::sun_path)) && PrivateTemporaryFolder::ensurePrivateFolder(controlFolder))
        m_controlFolder = controlFolder;
}

QString SSHService::sanitizedHostComponent(const QString& text)
{
    // Every run asks: walked in place, a pair of surrogates kept or dropped whole.
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        const bool pair = unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(unit, text[i + 1]) : unit.unicode();
        if (QChar::isLetterOrNumber(c) || c == '.' || c == '-' || c == '_' || c == ':')
            result.append(QStringView(text).mid(i, pair ? 2 : 1));
        if (pair)
            ++i;
    }
    return result;
}

QString SSHService::shellQuoted(const QString& part)
{
    // An empty part must still reach the inner client as one argument.
    if (part.isEmpty())
        return QStringLiteral("''");
    const QList<uint> characters = part.toUcs4();
    if (std::all_of(characters.begin(), characters.end(), [](uint c) { return isPlainShellCharacter(c); }))
        return part;
    QString quoted = part;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString SSHService::percentEscaped(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    return escaped;
}

QString SSHService::optionQuoted(const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString SSHService::expandedTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return QDir::homePath() + rest;
    const struct passwd* entry = ::getpwnam(QFile::encodeName(user).constData());
    if (!entry)
        return path;
    return QFile::decodeName(entry->pw_dir) + rest;
}

JumpHost SSHService::targetEndpoint(const Server& server)
{
    return JumpHost { server.hostname, server.port, server.username, server.authMethod };
}

QString SSHService::askpassLogin(const JumpHost& endpoint)
{
    // OpenSSH writes the host of its prompt in lower case (ASCII only).
    QString host = sanitizedHostComponent(endpoint.hostname);
    for (QChar& c : host) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return sanitizedHostComponent(endpoint.username) + QLatin1Char('@') + host;
}

QString SSHService::askpassProgramPath()
{
    return resources::path(QStringLiteral("ssh-askpass"));
}

namespace {

// What a control socket's name is derived from.
struct SocketNameKey {
    QUuid serverId;
    std::optional<JumpHost> via;
    JumpHost endpoint;

    bool operator==(const SocketNameKey&) const = default;
};

size_t qHash(const SocketNameKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.serverId, key.via ? qHash(*key.via) : size_t(0), key.endpoint);
}

} // namespace

QString SSHService::controlSocketName(const QUuid& serverId, const std::optional<JumpHost>& via, const JumpHost& endpoint)
{
    // Every run asks for its sockets' names, each a JSON text and a SHA-256:
    // a fleet asks for the same few hundred again and again.
    static QMutex mutex;
    static QHash<SocketNameKey, QString> names;
    SocketNameKey key { serverId, via, endpoint };
    {
        const QMutexLocker lock(&mutex);
        if (const auto it = names.constFind(key); it != names.constEnd())
            return *it;
    }
    const QString name = derivedControlSocketName(serverId, via, endpoint);
    const QMutexLocker lock(&mutex);
    // Edited servers leave names behind: the table never grows past a bound.
    if (names.size() >= maxRememberedSocketNames)
        names.clear();
    names.insert(std::move(key), name);
    return name;
}

QString SSHService::derivedControlSocketName(const QUuid& serverId, const std::optional<JumpHost>& via, const JumpHost& endpoint)
{
    JsonNode hops = JsonNode::array();
    hops.append(via ? via->toJson() : JsonNode(nullptr));
    hops.append(endpoint.toJson());
    const JsonNode::WriteOptions options { false, true, true };

    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(json::uuidText(serverId).toUtf8());
    hash.addData(hops.toJson(options));
    return QStringLiteral("cm-") + QString::fromLatin1(hash.result().left(8).toHex());
}

QString SSHService::controlSocketPath(const QUuid& serverId, const std::optional<JumpHost>& via, const JumpHost& endpoint) const
{
    if (m_controlFolder.isEmpty())
        return {};
    return m_controlFolder + QLatin1Char('/') + controlSocketName(serverId, via, endpoint);
}

QStringList SSHService::sshArguments(const JumpHost& endpoint, const std::optional<JumpHost>& via,
    const QUuid& serverId, bool fresh, bool hasPasswordPipe, const QString& controlFolder, bool refusesNewHosts)
{
    QStringList arguments {
        QStringLiteral("-o"), QStringLiteral("ConnectTimeout=10"),
        QStringLiteral("-o"), refusesNewHosts ? QStringLiteral("StrictHostKeyChecking=yes") : QStringLiteral("StrictHostKeyChecking=accept-new"),
        QStringLiteral("-p"), QString::number(endpoint.port),
    };
    if (hasPasswordPipe) {
        arguments << QStringLiteral("-o") << QStringLiteral("BatchMode=no")
                  << QStringLiteral("-o") << QStringLiteral("PreferredAuthentications=password")
                  << QStringLiteral("-o") << QStringLiteral("PasswordAuthentication=yes")
                  << QStringLiteral("-o") << QStringLiteral("NumberOfPasswordPrompts=1");
    } else {
        arguments << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
        if (endpoint.authMethod.kind == AuthMethod::Kind::sshKey) {
            const QString key = expandedTilde(endpoint.authMethod.path);
            // "-i" looks for the file under the name as given and drops it when
            // missing, before the "%" tokens are expanded: such a path goes in
            // as the option, which only the expanded name has to satisfy.
            if (key.contains(QLatin1Char('%')))
                arguments << QStringLiteral("-o") << QStringLiteral("IdentityFile=") + optionQuoted(percentEscaped(key));
            else
                arguments << QStringLiteral("-i") << key;
        }
    }
    if (fresh || controlFolder.isEmpty()) {
        arguments << QStringLiteral("-S") << QStringLiteral("none") << QStringLiteral("-o") << QStringLiteral("ControlMaster=no");
    } else {
        arguments << QStringLiteral("-o") << QStringLiteral("ControlMaster=auto")
                  << QStringLiteral("-S") << percentEscaped(controlFolder + QLatin1Char('/') + controlSocketName(serverId, via, endpoint))
                  << QStringLiteral("-o") << QStringLiteral("ControlPersist=600");
    }
    return arguments;
}

QString SSHService::proxyCommandOption(const Server& server, bool fresh, const QString& jumpPipe, const QStringList& hopArguments,
    bool refusesNewHosts) const
{
    const JumpHost& jump = *server.jumpHost;
    QStringList parts;
    if (!jumpPipe.isEmpty()) {
        parts << QStringLiteral("/usr/bin/env") << passwordPipeVariable + QLatin1Char('=') + jumpPipe
              << passwordLoginVariable + QLatin1Char('=') + askpassLogin(jump)
              << passwordPortVariable + QLatin1Char('=') + QString::number(jump.port);
    }
    parts << m_sshProgram;
    parts << sshArguments(jump, std::nullopt, server.id, fresh, !jumpPipe.isEmpty(), m_controlFolder, refusesNewHosts) << hopArguments;
    // The outer client expands "%" tokens in the whole proxy command: only
    // the host and port of the -W part are meant for it.
    QStringList quoted;
    for (const QString& part : parts)
        quoted << shellQuoted(percentEscaped(part));
    quoted << shellQuoted(QStringLiteral("-W")) << shellQuoted(QStringLiteral("[%h]:%p")) << shellQuoted(QStringLiteral("--"))
           << shellQuoted(percentEscaped(sanitizedHostComponent(jump.username) + QLatin1Char('@') + sanitizedHostComponent(jump.hostname)));
    return QStringLiteral("ProxyCommand=") + quoted.join(QLatin1Char(' '));
}

QStringList SSHService::runArguments(const QString& command, const Server& server, bool fresh,
    const QString& targetPipe, const QString& jumpPipe, const QString& clientLog, const QString& hostKeyRecord,
    const UserHostKeyOptions& userOptions) const
{
    QStringList arguments = sshArguments(targetEndpoint(server), server.jumpHost, server.id, fresh,
        !targetPipe.isEmpty(), m_controlFolder, !userOptions.target.takesNewKeys());
    QStringList logArguments;
    if (!clientLog.isEmpty())
        logArguments << QStringLiteral("-E") << clientLog;
    // Each hop's client records the key offered to it, under the hop's own
    // label, and runs the user's own command after it: an option given here
    // replaces theirs, which must go on pinning their keys.
    const auto recordArguments = [&](HostKeyChange::Hop hop) {
        const std::optional<QStringList>& userCommand = (hop == HostKeyChange::Hop::jump ? userOptions.jump : userOptions.target).knownHostsCommand;
        const QString option = hostKeyRecord.isEmpty() || !userCommand
            ? QString()
            : SSHHostKeyRecord::knownHostsCommandOption(hop, hostKeyRecord, *userCommand);
        return option.isEmpty() ? QStringList() : QStringList { QStringLiteral("-o"), option };
    };
    arguments << logArguments << recordArguments(HostKeyChange::Hop::target);
    if (server.jumpHost && !server.jumpHost->hostname.isEmpty())
        arguments << QStringLiteral("-o")
                  << proxyCommandOption(server, fresh, jumpPipe, logArguments + recordArguments(HostKeyChange::Hop::jump),
                         !userOptions.jump.takesNewKeys());
    arguments << QStringLiteral("--")
              << sanitizedHostComponent(server.username) + QLatin1Char('@') + sanitizedHostComponent(server.hostname)
              << command;
    return arguments;
}

QProcessEnvironment SSHService::askpassEnvironment(const QString& targetPipe, const Server& server) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSH_ASKPASS"), m_askpassProgram);
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    environment.insert(sshProgramVariable, m_sshProgram);
    if (!targetPipe.isEmpty()) {
        environment.insert(passwordPipeVariable, targetPipe);
        environment.insert(passwordLoginVariable, askpassLogin(targetEndpoint(server)));
        environment.insert(passwordPortVariable, QString::number(server.port));
    } else {
        environment.remove(passwordPipeVariable);
        environment.remove(passwordLoginVariable);
        environment.remove(passwordPortVariable);
    }
    return environment;
}

QCoro::Task<std::optional<HostKeyChange>> SSHService::changedHostKey(Server server, QList<SSHHostKeyRecord::Offer> offers) const
{
    KnownHostsEditor::Programs programs;
    programs.ssh = m_sshProgram;
    for (const HostKeyChange::Hop hop : { HostKeyChange::Hop::jump, HostKeyChange::Hop::target }) {
        const std::optional<JumpHost> endpoint = hop == HostKeyChange::Hop::jump ? server.jumpHost : targetEndpoint(server);
        if (!endpoint || endpoint->hostname.isEmpty())
            continue;
        std::optional<KnownHostsTarget> known;
        for (const SSHHostKeyRecord::Offer& offer : std::as_const(offers)) {
            if (offer.hop != hop)
                continue;
            // The files the endpoint's client reads; the name it looked up.
            if (!known)
                known = co_await KnownHostsEditor::resolve(*endpoint, programs);
            if (!known)
                break;
            KnownHostsTarget looked = *known;
            looked.name = offer.name;
            const QList<KnownHostsFileEntry> lines = co_await KnownHostsEditor::entries(looked, programs, offer.key);
            QList<KnownHostsEntry> entries;
            for (const KnownHostsFileEntry& line : lines)
                entries.append(line.entry);
            if (const std::optional<known_hosts::OfferVerdict> verdict = known_hosts::judgeOffer(offer.key, entries))
                co_return HostKeyChange { hop, offer.name, verdict->key, verdict->verdict };
        }
    }
    co_return std::nullopt;
}

namespace {

// GUI-thread only, as the runs are.
int runsUnderWayCount = 0;

struct RunUnderWay {
    RunUnderWay() { ++runsUnderWayCount; }
    ~RunUnderWay() { --runsUnderWayCount; }
    RunUnderWay(const RunUnderWay&) = delete;
    RunUnderWay& operator=(const RunUnderWay&) = delete;
};

} // namespace

int SSHService::runsUnderWay()
{
    return runsUnderWayCount;
}

QCoro::Task<QString> SSHService::execute(QString command, Server server, std::optional<double> timeout,
    std::optional<QByteArray> stdinData, std::optional<SSHPasswords> passwords, bool fresh, qsizetype outputLimit)
{
    const RunUnderWay underWay;
    if (m_processes.isShutDown())
        throw ChildProcessRunner::shutDownError();
    std::optional<SSHPasswords::Login> targetLogin;
    std::optional<SSHPasswords::Login> jumpLogin;
    if (passwords) {
        targetLogin = SSHPasswords::Login::resolve(targetEndpoint(server), server.jumpHost, QString(), passwords->target);
        jumpLogin = SSHPasswords::Login::resolve(server.jumpHost, std::nullopt, QString(), passwords->jump);
        if (server.authMethod.isPassword() && !targetLogin)
            throw SSHError::missingPassword(QStringLiteral("server"));
        if (server.jumpHost && server.jumpHost->authMethod.isPassword() && !jumpLogin)
            throw SSHError::missingPassword(QStringLiteral("jump host"));
    } else {
        // Nobody asked for this run: a dismissed unlock prompt is not raised again.
        const SSHPasswords stored = co_await SSHPasswords::load(server, Keychain::Unlock::unlessDeclined);
        targetLogin = stored.target;
        jumpLogin = stored.jump;
    }

    // Released when the run ends, whatever the outcome.
    std::unique_ptr<SSHPasswordPipe> targetPipe;
    std::unique_ptr<SSHPasswordPipe> jumpPipe;
    if (targetLogin || jumpLogin) {
        if (targetLogin && !SSHPasswordPipe::isAcceptedPassword(targetLogin->password))
            throw SSHError::invalidPassword();
        if (jumpLogin && !SSHPasswordPipe::isAcceptedPassword(jumpLogin->password))
            throw SSHError::invalidPassword();
        if (m_temporaryFolder.isEmpty())
            throw std::runtime_error(m_temporaryFolderProblem.toStdString());
    }
    // A run may wait here a while: before the pipes are made.
    const QString controlSocket = fresh ? QString() : controlSocketPath(server.id, server.jumpHost, targetEndpoint(server));
    ConnectionQueue::Pass pass = co_await m_connections.enter(controlSocket);
    if (m_processes.isShutDown())
        throw ChildProcessRunner::shutDownError();

    if (targetLogin)
        targetPipe = std::make_unique<SSHPasswordPipe>(targetLogin->password, m_temporaryFolder);
    if (jumpLogin)
        jumpPipe = std::make_unique<SSHPasswordPipe>(jumpLogin->password, m_temporaryFolder);

    std::optional<QProcessEnvironment> environment;
    if (targetPipe || jumpPipe) {
        const QFileInfo askpassInfo(m_askpassProgram);
        if (!askpassInfo.isFile() || !askpassInfo.isExecutable())
            throw SSHError::askpassUnavailable();
        environment = askpassEnvironment(targetPipe ? targetPipe->path() : QString(), server);
    }

    // Without a private folder ssh's messages stay on standard error and no
    // offered key is recorded: no host key counts as refused then.
    std::unique_ptr<SSHClientLog> clientLog;
    std::unique_ptr<SSHHostKeyRecord> hostKeys;
    if (!m_temporaryFolder.isEmpty()) {
        clientLog = std::make_unique<SSHClientLog>(m_temporaryFolder);
        hostKeys = std::make_unique<SSHHostKeyRecord>(m_temporaryFolder);
    }
    // A run over a master connection exchanges no keys: it needs no recorder
    // and no look-up, and should the master be gone by then, its clients
    // take no key they find no pin for (the host may be one that an
    // authority vouches for). Otherwise the recorder runs the user's own
    // command after it, and a hop whose user refuses keys of hosts their ssh
    // does not know, or whose host an authority vouches for, has new keys
    // refused in the run too.
    const QString targetPipePath = targetPipe ? targetPipe->path() : QString();
    const QString jumpPipePath = jumpPipe ? jumpPipe->path() : QString();
    UserHostKeyOptions userOptions;
    if (pass.holdsTurn()) {
        userOptions = co_await userHostKeyOptions(server, fresh, targetPipePath, jumpPipePath, environment);
        if (m_processes.isShutDown())
            throw ChildProcessRunner::shutDownError();
    } else {
        userOptions.target.authorityVouches = userOptions.jump.authorityVouches = true;
    }
    const QStringList arguments = runArguments(command, server, fresh, targetPipePath, jumpPipePath,
        clientLog ? clientLog->path() : QString(), hostKeys ? hostKeys->path() : QString(), userOptions);
    ChildProcessRequest request { m_sshProgram, arguments, std::move(environment), std::move(stdinData),
        timeoutDuration(timeout), outputLimit };
    ChildProcessOutcome outcome = co_await m_processes.run(std::move(request));

    if (outcome.overflowedChannel) {
        throw SSHError::outputTooLarge(*outcome.overflowedChannel == QProcess::StandardOutput
                ? SSHError::Stream::standardOutput : SSHError::Stream::standardError,
            outputLimit);
    }
    if (outcome.crashed || outcome.exitCode != 0) {
        const QString log = clientLog ? clientLog->text() : QString();
        // What ssh was offered, never what it or the server wrote: ssh's own
        // failure (255) with an endpoint's offer that nothing pinned matches.
        std::optional<HostKeyChange> change;
        const QList<SSHHostKeyRecord::Offer> offers = hostKeys ? hostKeys->offers() : QList<SSHHostKeyRecord::Offer>();
        if (!outcome.crashed && outcome.exitCode == 255 && !offers.isEmpty()) {
            pass.release();
            targetPipe.reset();
            jumpPipe.reset();
            hostKeys.reset();
            change = co_await changedHostKey(server, offers);
        }
        throw SSHError::commandFailed(outcome.exitCode, QString::fromUtf8(outcome.standardError), log, change);
    }
    // A large answer (a page of a daemon's history) is decoded on a worker
    // thread, so that the GUI thread never spends long on one.
    if (outcome.standardOutput.size() > decodeOnWorkerBytes) {
        auto promise = std::make_shared<QPromise<QString>>();
        QFuture<QString> decoded = promise->future();
        promise->start();
        // The bytes are released on the worker too.
        QThreadPool::globalInstance()->start([promise, bytes = std::move(outcome.standardOutput)]() mutable {
            promise->addResult(QString::fromUtf8(std::exchange(bytes, QByteArray())).trimmed());
            promise->finish();
        });
        co_return co_await decoded;
    }
    co_return QString::fromUtf8(outcome.standardOutput).trimmed();
}
