#include "ui/shell/SingleInstance.h"

#include "ssh/PrivateTemporaryFolder.h"
#include "update/Relaunch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace {

const QByteArray raiseMessage = QByteArrayLiteral("raise\n");

} // namespace

QString SingleInstance::socketPath(const QString& dataFolder)
{
    const QByteArray folder = QFileInfo(dataFolder).absoluteFilePath().toUtf8();
    const QString name = QStringLiteral("tarnel-%1.sock")
        .arg(QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16)));
    const std::optional<QString> privateFolder = PrivateTemporaryFolder::path();
    // Without a private folder the name alone: Qt puts it in the temporary folder.
    return privateFolder ? *privateFolder + QLatin1Char('/') + name : name;
}

SingleInstance::SingleInstance(const QString& dataFolder)
    : m_dataFolder(dataFolder)
    , m_lock(dataFolder + QStringLiteral("/tarnel.lock"))
{
    // A lock left by a process that is gone is taken over, however old.
    m_lock.setStaleLockTime(0);
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString& dataFolder)
{
    QDir().mkpath(dataFolder);
    std::unique_ptr<SingleInstance> instance(new SingleInstance(dataFolder));
    // Our predecessor holds the lock until it has quit; our children must
    // not inherit the hand-over.
    const bool handedOver = qEnvironmentVariableIsSet(relaunch::handOverVariable);
    qunsetenv(relaunch::handOverVariable);
    if (instance->m_lock.tryLock(handedOver ? handOverWait : 0)) {
        instance->listen();
        return instance;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath(dataFolder));
    if (socket.waitForConnected(2000)) {
        socket.write(raiseMessage);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
    }
    return nullptr;
}

bool SingleInstance::listen()
{
    const QString path = socketPath(m_dataFolder);
    // We hold the lock, so a socket left at the path belongs to a process that is gone.
    QLocalServer::removeServer(path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path))
        return false;
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(raiseMessage.trimmed()))
                    Q_EMIT raiseRequested();
            });
        }
    });
    return true;
}
