/*
 * Runs sshd on a free loopback port, with its keys, configuration and log in one temporary folder.
 * start() makes the folder and keys and picks the port; launch() then writes the configuration,
 * starts the process and polls until it sends an SSH banner. restart() keeps the folder and port,
 * replaces the host key and goes through launch() as well. The two paths share m_port and
 * m_certified, which writeConfiguration() reads anew at each launch. Steps that can fail return an
 * error text, empty on success. Endpoints carry the port and key path of the moment, so ask for
 * them after start().
 */
#include "support/SshdFixture.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

// Bounds the polling for a banner in launch(); the process start before it has a wait of its own.
constexpr auto startTimeout = std::chrono::seconds(10);

// Returns an empty text on success. A program that cannot be started also ends up as "did not
// finish", because waitForFinished() returns false for it too.
QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // A tool that asks a question reads end of file instead of waiting for an answer nobody gives.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return program + QStringLiteral(" did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError());
    return {};
}

// Binds to port 0, which lets the kernel pick a free port, and reads the choice back with
// getsockname(). Closing the socket frees the port again for sshd to bind. Returns 0 when no port
// could be had.
quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// True only when the peer on this loopback port opens with "SSH-". A bare connect is not enough:
// the kernel completes it as soon as the socket listens, before sshd has served anything.
bool acceptsConnections(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ready = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Wait for the banner and answer with one, so that sshd does not log
        // the probe as a broken key exchange.
        char banner[64] {};
        // A peer that accepts but stays silent holds the probe for at most five seconds, then
        // counts as not ready.
        timeval wait { 5, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ready = ::recv(fd, banner, sizeof banner - 1, 0) > 0 && std::strncmp(banner, "SSH-", 4) == 0;
        // sizeof counts the closing zero byte, so 15 of the 16 bytes are sent. MSG_NOSIGNAL keeps
        // a peer that has already hung up from ending the test program with SIGPIPE.
        static const char probe[] = "SSH-2.0-probe\r\n";
        ::send(fd, probe, sizeof probe - 1, MSG_NOSIGNAL);
    }
    ::close(fd);
    return ready;
}

bool accountExists(const char* user)
{
    return ::getpwnam(user) != nullptr;
}

// Every descendant of `ancestor`, read from /proc.
QList<pid_t> descendantProcesses(pid_t ancestor)
{
    // Child to parent, collected in one pass over /proc; the tree is then walked on this snapshot.
    QHash<pid_t, pid_t> parents;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        if (!isNumber)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // The process may have ended since the folder was listed; it is skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid ...": comm may hold spaces, so read after the last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // For "812 (sshd) S 100 ..." the text after the last ')' and its space is "S 100 ...", so
        // fields[0] is the state and fields[1] the parent, 100.
        if (fields.size() > 1)
            parents.insert(pid, pid_t(fields[1].toInt()));
    }
    QList<pid_t> descendants;
    QList<pid_t> generation { ancestor };
    // Goes down one generation at a time. With 101 a child of 100 and 102 a child of 101, starting
    // at 100 gives {101}, then {102}, then an empty list that ends the loop. The ancestor itself
    // is not in the result.
    while (!generation.isEmpty()) {
        QList<pid_t> next;
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if (generation.contains(it.value()))
                next.append(it.key());
        }
        descendants += next;
        generation = next;
    }
    return descendants;
}

} // namespace

SshdFixture::SshdFixture()
    : SshdFixture(Options {})
{
}

SshdFixture::SshdFixture(Options options)
    : m_options(options)
{
}

// stop() has to run while m_directory and m_port still exist; the folder is deleted afterwards
// with its member.
SshdFixture::~SshdFixture()
{
    stop();
}

// Empty before the first start(). The path stays valid after stop(), which keeps the folder, but
// the next start() replaces folder and key.
QString SshdFixture::clientKeyPath() const
{
    return m_directory ? m_directory->filePath(QStringLiteral("client_key")) : QString();
}

// Empty without keepLog, since sshd then writes no such file. sshd appends to the file, so the
// text spans restarts; a new start() begins with a new folder and thus a new log.
QString SshdFixture::log() const
{
    if (!m_directory)
        return {};
    QFile file(m_directory->filePath(QStringLiteral("sshd.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A copy of the present port and key path. It survives a restart, which keeps both, but not a
// stop() followed by start(), which picks them anew.
JumpHost SshdFixture::keyEndpoint() const
{
    return JumpHost { QString::fromLatin1(host), m_port, QString::fromLatin1(keyUser), AuthMethod::sshKey(clientKeyPath()) };
}

JumpHost SshdFixture::passwordEndpoint() const
{
    return JumpHost { QString::fromLatin1(host), m_port, QString::fromLatin1(passwordUser), AuthMethod::password() };
}

namespace {

Server serverAt(const JumpHost& endpoint, const QString& name)
{
    Server server = Server::makeNew();
    server.name = name;
    server.hostname = endpoint.hostname;
    server.port = endpoint.port;
    server.username = endpoint.username;
    server.authMethod = endpoint.authMethod;
    return server;
}

} // namespace

Server SshdFixture::keyServer() const
{
    return serverAt(keyEndpoint(), QStringLiteral("loopback key"));
}

Server SshdFixture::passwordServer() const
{
    return serverAt(passwordEndpoint(), QStringLiteral("loopback password"));
}

// The jump host's endpoint holds that fixture's own port and client key, so `jump` must be started
// before this is called.
Server SshdFixture::keyServerBehind(const SshdFixture& jump) const
{
    Server server = keyServer();
    server.jumpHost = jump.keyEndpoint();
    return server;
}

// Servers started before the failing one keep running until they are stopped or destroyed.
QString SshdFixture::startAll(std::initializer_list<SshdFixture*> servers)
{
    for (SshdFixture* server : servers) {
        if (QString error = server->start(); !error.isEmpty())
            return error;
    }
    return {};
}

// start() gives each account listed here an authorized keys file, and writeConfiguration() puts
// each into AllowUsers; an account left out could not log in.
QStringList SshdFixture::sudoAccounts()
{
    return { QString::fromLatin1(sudoPasswordless), QString::fromLatin1(sudoWithPassword),
        QString::fromLatin1(sudoNotAllowed), QString::fromLatin1(sudoNeedsTerminal),
        QString::fromLatin1(sudoPasswordButSh) };
}

bool SshdFixture::hasAccount(const QString& account)
{
    return ::getpwnam(account.toLocal8Bit().constData()) != nullptr;
}

Server SshdFixture::sudoServer(const QString& account) const
{
    // Only the user name differs from the key account: start() installs the same client key for
    // the sudo accounts.
    JumpHost endpoint = keyEndpoint();
    endpoint.username = account;
    return serverAt(endpoint, QStringLiteral("loopback ") + account);
}

QString SshdFixture::knownHostsPath()
{
    // OpenSSH takes the home folder from the passwd entry, not from $HOME.
    const struct passwd* entry = ::getpwuid(::geteuid());
    return QFile::decodeName(entry ? entry->pw_dir : "/root") + QStringLiteral("/.ssh/known_hosts");
}

SshdFixture::KnownHostsLock::KnownHostsLock()
{
    // The lock is taken on a file beside known_hosts, because ssh-keygen puts a new file in its
    // place and a lock on the old one would then guard nothing.
    const QByteArray lockPath = QFile::encodeName(knownHostsPath() + QStringLiteral(".tarnel-test-lock"));
    // O_CLOEXEC keeps the descriptor out of the ssh-keygen child; an inherited copy would hold the
    // flock until that child ended too.
    m_descriptor = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_descriptor >= 0)
        ::flock(m_descriptor, LOCK_EX);
}

SshdFixture::KnownHostsLock::~KnownHostsLock()
{
    // Closing the descriptor releases the flock. The lock file stays, so that later programs lock
    // the same one.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void SshdFixture::forgetHostKey(quint16 port)
{
    const QString knownHosts = knownHostsPath();
    if (!QFile::exists(knownHosts))
        return;
    const KnownHostsLock lock;
    runTool(QStringLiteral("/usr/bin/ssh-keygen"),
        { QStringLiteral("-R"), QStringLiteral("[%1]:%2").arg(QString::fromLatin1(host)).arg(port),
            QStringLiteral("-f"), knownHosts });
    // ssh-keygen -R keeps the former file as a backup. It is removed while the lock is still held,
    // so another program's backup is not touched.
    QFile::remove(knownHosts + QStringLiteral(".old"));
}

// Does nothing when the server already runs. Otherwise each call makes a new folder, client key,
// host key and port, and the folder of an earlier start is deleted.
QString SshdFixture::start()
{
    if (isRunning())
        return {};
    if (!accountExists(keyUser) || !accountExists(passwordUser))
        return QStringLiteral("The test accounts are missing: run scripts/test-env as root.");
    // sshd, where built to use this folder for privilege separation, refuses to start without it.
    QDir().mkpath(QStringLiteral("/run/sshd"));

    m_directory = std::make_unique<QTemporaryDir>();
    if (!m_directory->isValid())
        return QStringLiteral("No temporary folder: ") + m_directory->errorString();
    // sshd reads the authorized keys as the logged-in user.
    QFile::setPermissions(m_directory->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

    if (QString error = runTool(QStringLiteral("/usr/bin/ssh-keygen"),
            { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                QStringLiteral("-f"), clientKeyPath() });
        !error.isEmpty())
        return error;
    // The key account and the sudo accounts accept the client key; a sudo
    // account that scripts/test-env has not made yet is simply refused.
    for (const QString& account : QStringList { QString::fromLatin1(keyUser) } + sudoAccounts()) {
        // The suffix is the login name, which %u in AuthorizedKeysFile stands for: tarnel-key is
        // looked up in authorized_keys_tarnel-key. The password account gets no file, so the
        // client key does not log it in.
        const QString authorizedKeys = m_directory->filePath(QStringLiteral("authorized_keys_") + account);
        if (!QFile::copy(clientKeyPath() + QStringLiteral(".pub"), authorizedKeys))
            return QStringLiteral("Cannot write ") + authorizedKeys;
        QFile::setPermissions(authorizedKeys, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    if (QString error = generateHostKey(QStringLiteral("ed25519")); !error.isEmpty())
        return error;

    QString error;
    // A failed launch is tried again on a newly chosen port, whatever the failure was; after the
    // fifth the last error is returned.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Another program may take the port between the probe and sshd's bind.
        m_port = freeLoopbackPort();
        if (m_port == 0)
            return QStringLiteral("No free port");
        // Ports are reused, so known_hosts may still hold a key from an earlier server on this
        // one; the client would take the new key for a changed host.
        error = launch(true);
        if (error.isEmpty())
            return {};
    }
    return error;
}

// Also called by restart(), with the old files still in place. The caller must launch sshd
// afterwards for the new key to be offered.
QString SshdFixture::generateHostKey(const QString& keyType)
{
    const QString hostKey = m_directory->filePath(QStringLiteral("host_key"));
    // ssh-keygen asks before it overwrites a key, and runTool() gives it no input to answer with,
    // so the old files go first.
    QFile::remove(hostKey);
    QFile::remove(hostKey + QStringLiteral(".pub"));
    QFile::remove(hostKey + QStringLiteral("-cert.pub"));
    // A certificate vouches for one key only. Without this reset the next configuration would name
    // a certificate that was just removed.
    m_certified = false;
    // The smallest RSA key OpenSSH accepts: generated in a few milliseconds.
    QStringList arguments { QStringLiteral("-q"), QStringLiteral("-t"), keyType, QStringLiteral("-N"), QString(),
        QStringLiteral("-f"), hostKey };
    // The size is for RSA alone: ed25519 has a fixed one and ecdsa takes curve sizes such as 256.
    if (keyType == QLatin1String("rsa"))
        arguments << QStringLiteral("-b") << QStringLiteral("1024");
    return runTool(QStringLiteral("/usr/bin/ssh-keygen"), arguments);
}

QString SshdFixture::hostKey() const
{
    if (!m_directory)
        return {};
    QFile file(m_directory->filePath(QStringLiteral("host_key.pub")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file reads "TYPE BASE64 COMMENT"; the comment is dropped, so that the result can be
    // compared with a key from elsewhere.
    const QList<QByteArray> words = file.readAll().trimmed().split(' ');
    return words.size() < 2 ? QString() : QString::fromLatin1(words.at(0) + ' ' + words.at(1));
}

QString SshdFixture::hostCertificate() const
{
    // m_certified is set only once signing has succeeded, so a key without a certificate yields an
    // empty text.
    if (!m_directory || !m_certified)
        return {};
    QFile file(m_directory->filePath(QStringLiteral("host_key-cert.pub")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> words = file.readAll().trimmed().split(' ');
    return words.size() < 2 ? QString() : QString::fromLatin1(words.at(0) + ' ' + words.at(1));
}

QString SshdFixture::writeConfiguration()
{
    // "PidFile none" keeps this server from touching the pid file of a system sshd. "StrictModes
    // no" is needed because the authorized keys lie in a temporary folder, whose ownership and
    // parent folders sshd could otherwise reject.
    QStringList lines {
        QStringLiteral("ListenAddress %1:%2").arg(QString::fromLatin1(host)).arg(m_port),
        QStringLiteral("HostKey ") + m_directory->filePath(QStringLiteral("host_key")),
        QStringLiteral("PidFile none"),
        QStringLiteral("AuthorizedKeysFile ") + m_directory->filePath(QStringLiteral("authorized_keys_%u")),
        QStringLiteral("StrictModes no"),
        QStringLiteral("UsePAM no"),
        QStringLiteral("PubkeyAuthentication yes"),
        QStringLiteral("PasswordAuthentication yes"),
        QStringLiteral("KbdInteractiveAuthentication no"),
        QStringLiteral("PermitRootLogin no"),
        QStringLiteral("AllowUsers %1 %2 %3")
            .arg(QString::fromLatin1(keyUser), QString::fromLatin1(passwordUser), sudoAccounts().join(QLatin1Char(' '))),
        QStringLiteral("AllowTcpForwarding yes"),
        QStringLiteral("X11Forwarding no"),
        QStringLiteral("PrintMotd no"),
        QStringLiteral("PrintLastLog no"),
        QStringLiteral("UseDNS no"),
        m_options.keepLog ? QStringLiteral("LogLevel VERBOSE") : QStringLiteral("LogLevel ERROR"),
    };
    if (m_certified)
        lines << QStringLiteral("HostCertificate ") + m_directory->filePath(QStringLiteral("host_key-cert.pub"));
    // Zero writes no line, which leaves sshd's own default in force; the same goes for
    // maxSessions.
    if (m_options.maxStartups > 0)
        lines << QStringLiteral("MaxStartups %1").arg(m_options.maxStartups);
    if (m_options.maxSessions > 0)
        lines << QStringLiteral("MaxSessions %1").arg(m_options.maxSessions);
    // sshd takes only its first SetEnv line, so all variables share one.
    if (!m_options.environment.isEmpty()) {
        // PATH=/opt/bin and LANG=C become SetEnv "PATH=/opt/bin" "LANG=C"; the quotes keep a value
        // with spaces in one piece.
        QStringList quoted;
        for (const QString& variable : m_options.environment)
            quoted << QStringLiteral("\"%1\"").arg(variable);
        lines << QStringLiteral("SetEnv ") + quoted.join(QLatin1Char(' '));
    }
    if (!m_options.forceCommand.isEmpty())
        lines << QStringLiteral("ForceCommand ") + m_options.forceCommand;

    QFile file(m_directory->filePath(QStringLiteral("sshd_config")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("Cannot write ") + file.fileName();
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    return {};
}

// The last step of both start() and restart(). The port, the host key and m_certified must be
// settled before it. Success means that sshd has answered with a banner, not merely that the
// process exists.
QString SshdFixture::launch(bool forgetKnownHost)
{
    if (QString error = writeConfiguration(); !error.isEmpty())
        return error;
    if (forgetKnownHost)
        forgetHostKey(m_port);

    m_sshd = std::make_unique<QProcess>();
    m_sshd->setStandardInputFile(QProcess::nullDevice());
    m_sshd->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test program that crashes must not leave its server running (and
    // holding the test runner's error output).
    m_sshd->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -D keeps sshd in the foreground. If it detached, m_sshd would see an exit at once, and its
    // process id would not be the listener's.
    QStringList arguments { QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), m_directory->filePath(QStringLiteral("sshd_config")) };
    if (m_options.keepLog)
        arguments << QStringLiteral("-E") << m_directory->filePath(QStringLiteral("sshd.log"));
    m_sshd->start(QStringLiteral("/usr/sbin/sshd"), arguments);
    if (!m_sshd->waitForStarted(10000)) {
        const QString error = QStringLiteral("sshd did not start: ") + m_sshd->errorString();
        m_sshd.reset();
        return error;
    }
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before the probe: if sshd ended because another program holds the port, the
        // probe would reach that program. waitForFinished(0) lets QProcess notice an exit without
        // an event loop.
        if (m_sshd->state() != QProcess::Running || m_sshd->waitForFinished(0)) {
            m_sshd.reset();
            return QStringLiteral("sshd exited at start on port %1").arg(m_port);
        }
        if (acceptsConnections(m_port))
            return {};
        QThread::msleep(10);
    }
    // Ends the process that never answered and removes any known_hosts entry of its port.
    stop();
    return QStringLiteral("sshd did not listen on port %1").arg(m_port);
}

// The state as QProcess last saw it: an exit shows only after the event loop or one of the wait
// calls has run.
bool SshdFixture::isRunning() const
{
    return m_sshd && m_sshd->state() == QProcess::Running;
}

void SshdFixture::endServedConnections()
{
    // Each connection is served by descendants of the listening sshd (monitor,
    // unprivileged child, remote commands); ending them closes the client's
    // master connections too.
    const pid_t listener = pid_t(m_sshd->processId());
    // Needs a listener that is still alive: once it ends, its children get another parent and can
    // no longer be found through it.
    for (pid_t process : descendantProcesses(listener))
        ::kill(process, SIGTERM);
}

// A second call does nothing. The folder, keys and port are kept, so log() still reads and a
// restart on the same port remains possible.
void SshdFixture::stop()
{
    if (!m_sshd)
        return;
    if (m_sshd->state() != QProcess::NotRunning) {
        // Must come before terminate(), while the served connections are still descendants of the
        // listener.
        endServedConnections();
        m_sshd->terminate();
        if (!m_sshd->waitForFinished(5000)) {
            m_sshd->kill();
            m_sshd->waitForFinished(5000);
        }
    }
    m_sshd.reset();
    forgetHostKey(m_port);
}

QString SshdFixture::restartWithNewHostKey(bool keepConnections, const QString& keyType)
{
    return restart(keepConnections, keyType, QString());
}

QString SshdFixture::restartWithCertifiedHostKey(const QString& authorityKey)
{
    return restart(false, QStringLiteral("ed25519"), authorityKey);
}

// Works after stop() too, since it asks only for the folder; the client then has no old key on
// record, because stop() has removed it.
QString SshdFixture::restart(bool keepConnections, const QString& keyType, const QString& authorityKey)
{
    if (!m_directory)
        return QStringLiteral("The server was never started");
    if (m_sshd && m_sshd->state() != QProcess::NotRunning) {
        // SIGTERM ends only the listening process. The processes that serve open connections live
        // on unless they are ended here.
        if (!keepConnections)
            endServedConnections();
        m_sshd->terminate();
        m_sshd->waitForFinished(5000);
    }
    m_sshd.reset();
    if (QString error = generateHostKey(keyType); !error.isEmpty())
        return error;
    if (!authorityKey.isEmpty()) {
        if (QString error = runTool(QStringLiteral("/usr/bin/ssh-keygen"),
                { QStringLiteral("-q"), QStringLiteral("-s"), authorityKey, QStringLiteral("-I"), QStringLiteral("tarnel-test-host"),
                    QStringLiteral("-h"), QStringLiteral("-n"), QString::fromLatin1(host),
                    m_directory->filePath(QStringLiteral("host_key.pub")) });
            !error.isEmpty())
            return error;
        // Makes writeConfiguration() add the HostCertificate line, so it has to be set before
        // launch().
        m_certified = true;
    }
    // The client's known_hosts keeps the old key: that is the point.
    return launch(false);
}
