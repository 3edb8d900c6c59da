#include "ui/shell/SingleInstance.h"

#include "files/PrivateFiles.h"
#include "model/DataFolder.h"
#include "ssh/PrivateTemporaryFolder.h"
#include "update/Relaunch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray raiseMessage = QByteArrayLiteral("raise\n");

// The folder of our sockets: private to this account, or none.
std::optional<QString> socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && PrivateTemporaryFolder::ensurePrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    // Not the shared temporary folder: another account can take any name there first.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache) || !private_files::makeFolders(cache))
        return std::nullopt;
    const QString ours = QDir::cleanPath(cache) + QStringLiteral("/tarnel");
    if (!PrivateTemporaryFolder::ensurePrivateFolder(ours))
        return std::nullopt;
    return ours;
}

// A process as the files of /proc that stay open to others tell it: a
// Tarnel is not dumpable, so its /proc/<pid>/ belongs to root and its exe
// link is closed to the other programs of its own account.
struct ProcessIdentity {
    QString effectiveUser; // the second field of "Uid:" in status
    QString commandName;   // comm: the executable's file name, cut to 15 bytes

    bool operator==(const ProcessIdentity&) const = default;
};

std::optional<ProcessIdentity> processIdentity(const QString& pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!status.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    ProcessIdentity identity;
    identity.commandName = QString::fromUtf8(comm.read(64)).trimmed();
    for (const QByteArray& line : status.read(16 * 1024).split('\n')) {
        if (line.startsWith("Uid:"))
            identity.effectiveUser = QString::fromLatin1(line.mid(4)).simplified().section(QLatin1Char(' '), 1, 1);
    }
    if (identity.effectiveUser.isEmpty())
        return std::nullopt;
    return identity;
}

} // namespace

SingleInstance::SocketPath SingleInstance::socketPath(const QString& dataFolder)
{
    const std::optional<QString> folder = socketFolder();
    if (!folder)
        return { std::nullopt,
            QStringLiteral("No folder private to this account for the instance socket: $XDG_RUNTIME_DIR is unset or "
                           "not private, and %1 could not be made private.")
                .arg(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tarnel")) };
    const QByteArray absolute = QFileInfo(dataFolder).absoluteFilePath().toUtf8();
    const QString name = QStringLiteral("tarnel-%1.sock")
        .arg(QString::fromLatin1(QCryptographicHash::hash(absolute, QCryptographicHash::Sha256).toHex().left(16)));
    return { *folder + QLatin1Char('/') + name, QString() };
}

SingleInstance::SingleInstance(const QString& dataFolder)
    : m_dataFolder(dataFolder)
    , m_lock(dataFolder + QStringLiteral("/tarnel.lock"))
{
    // A lock left by a process that is gone is taken over, however old.
    m_lock.setStaleLockTime(0);
}

SingleInstance::Claim SingleInstance::claim(const QString& dataFolder)
{
    if (!DataFolder::ensure(dataFolder))
        return { Outcome::failed, nullptr, QStringLiteral("The data folder %1 could not be made.").arg(dataFolder) };
    std::unique_ptr<SingleInstance> instance(new SingleInstance(dataFolder));
    // Our predecessor holds the lock until it has quit; our children must
    // not inherit the hand-over.
    const bool handedOver = qEnvironmentVariableIsSet(relaunch::handOverVariable);
    qunsetenv(relaunch::handOverVariable);
    if (instance->m_lock.tryLock(handedOver ? handOverWait : 0)) {
        if (const std::optional<QString> problem = instance->listen())
            return { Outcome::failed, nullptr, *problem };
        return { Outcome::claimed, std::move(instance), QString() };
    }
    if (const std::optional<QString> problem = instance->holderProblem())
        return { Outcome::failed, nullptr, *problem };
    const SocketPath socket = socketPath(dataFolder);
    if (!socket.path)
        return { Outcome::alreadyRunning, nullptr, socket.problem };
    return { Outcome::alreadyRunning, nullptr, askToComeForward(*socket.path).value_or(QString()) };
}

std::optional<QString> SingleInstance::holderProblem() const
{
    const QString lockPath = m_dataFolder + QStringLiteral("/tarnel.lock");
    switch (m_lock.error()) {
    case QLockFile::LockFailedError:
        break;
    case QLockFile::PermissionError:
        return QStringLiteral("The lock file %1 could not be made: permission denied.").arg(lockPath);
    default:
        return QStringLiteral("The lock file %1 could not be made (a full disk or an unusable data folder).").arg(lockPath);
    }
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock.getLockInfo(&pid, &host, &application) || pid <= 0)
        return QStringLiteral("The lock file %1 is taken but unreadable.").arg(lockPath);
    const QString process = QString::number(pid);
    const std::optional<ProcessIdentity> holder = processIdentity(process);
    const std::optional<ProcessIdentity> self = processIdentity(QStringLiteral("self"));
    if (holder && self && *holder == *self && self->effectiveUser == QString::number(::geteuid()))
        return std::nullopt;
    return QStringLiteral("The lock file %1 is held by process %2, which is not a Tarnel of this account.")
        .arg(lockPath, process);
}

std::optional<QString> SingleInstance::askToComeForward(const QString& path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000))
        return QStringLiteral("Tarnel is already running but could not be asked to come forward: %1").arg(socket.errorString());
    // Only a listener of this account hears it.
    struct ucred peer {};
    socklen_t size = sizeof(peer);
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        socket.abort();
        return QStringLiteral("The instance socket %1 belongs to another account; nothing was sent.").arg(path);
    }
    socket.write(raiseMessage);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return std::nullopt;
}

std::optional<QString> SingleInstance::listen()
{
    const SocketPath socket = socketPath(m_dataFolder);
    if (!socket.path)
        return socket.problem;
    // We hold the lock and the folder is ours, so a socket left at the path
    // belongs to a process of ours that is gone.
    QLocalServer::removeServer(*socket.path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(*socket.path))
        return QStringLiteral("Could not listen on %1: %2").arg(*socket.path, m_server.errorString());
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(raiseMessage.trimmed()))
                    Q_EMIT raiseRequested();
            });
        }
    });
    return std::nullopt;
}
