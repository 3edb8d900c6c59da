#include "ssh/Keychain.h"

#include "model/WaitList.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusObjectPath>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace Keychain {

namespace {

// What the Secret Service holds under an account, asked without a prompt.
enum class ItemLock { locked, unlocked, missing, unknown };

// The keyring's unlock prompt as polls meet it: dismissed by the user, or
// up for a read whose answer the others wait for.
struct UnlockState {
    bool declined = false;
    std::shared_ptr<WaitList> underWay;
};

UnlockState& unlockState()
{
    static UnlockState state;
    return state;
}

QCoro::Task<ItemLock> itemLock(QString account)
{
    // QtKeychain's items carry the account as "user" and the service as "server".
    QDBusMessage search = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("SearchItems"));
    const QMap<QString, QString> attributes { { QStringLiteral("user"), account },
        { QStringLiteral("server"), QString::fromLatin1(serviceName) } };
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    search << QVariant::fromValue(attributes);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return ItemLock::unknown;
    QDBusPendingCallWatcher watcher(bus.asyncCall(search));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = watcher;
    if (reply.isError())
        co_return ItemLock::unknown;
    if (!reply.argumentAt<1>().isEmpty())
        co_return ItemLock::locked;
    co_return reply.argumentAt<0>().isEmpty() ? ItemLock::missing : ItemLock::unlocked;
}

// Starts the job and waits for its end; a job may finish inside start().
QCoro::Task<void> run(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &job, [&finished] { finished = true; });
    job.start();
    if (!finished)
        co_await qCoro(&job, &QKeychain::Job::finished);
}

} // namespace

QString keychainErrorText(int code, const QString& text)
{
    // Without a Secret Service the D-Bus calls fail: no backend, or an
    // object path that does not exist.
    const bool noKeyring = code == QKeychain::NoBackendAvailable
        || (code == QKeychain::OtherError
            && (text.contains(QLatin1String("does not exist"), Qt::CaseInsensitive)
                || text.contains(QLatin1String("ServiceUnknown")) || text.contains(QLatin1String("org.freedesktop.secrets"))
                || text.contains(QLatin1String("not provided by any .service"))));
    if (noKeyring)
        return QStringLiteral("The password could not be stored: no keyring is running. Start your desktop's keyring "
                              "(a Secret Service such as GNOME Keyring or KWallet), unlock it, and try again.");
    if (code == QKeychain::AccessDenied || code == QKeychain::AccessDeniedByUser)
        return QStringLiteral("The keyring refused access to the password. Unlock the keyring, allow Tarnel to use it, "
                              "and try again.");
    return QStringLiteral("The keyring could not store the password (%1). Check that the keyring is running and "
                          "unlocked, and try again.")
        .arg(text.trimmed().isEmpty() ? QStringLiteral("error %1").arg(code) : text.trimmed());
}

bool isUnlockDeclined()
{
    return unlockState().declined;
}

QCoro::Task<std::optional<QString>> readString(QString account, Unlock unlock)
{
    UnlockState& state = unlockState();
    std::shared_ptr<WaitList> asking;
    if (unlock == Unlock::unlessDeclined) {
        // Asked first, without a prompt: a poll raises the prompt only when
        // nobody dismissed it and no other read waits for it.
        for (;;) {
            const ItemLock lock = co_await itemLock(account);
            // Unlocked meanwhile by the user; a missing item says nothing.
            if (lock == ItemLock::unlocked)
                state.declined = false;
            if (lock != ItemLock::locked)
                break;
            if (state.declined)
                throw KeychainLocked();
            if (const std::shared_ptr<WaitList> waiting = state.underWay) {
                co_await waiting->wait();
                continue;
            }
            asking = std::make_shared<WaitList>();
            state.underWay = asking;
            break;
        }
    }
    struct Answered {
        std::shared_ptr<WaitList> asking;
        ~Answered()
        {
            if (!asking)
                return;
            if (unlockState().underWay == asking)
                unlockState().underWay.reset();
            // Woken from the event loop, not from this frame's unwinding.
            QTimer::singleShot(0, [asking = asking] { asking->wakeAll(); });
        }
    } answered { asking };

    QKeychain::ReadPasswordJob job(QString::fromLatin1(serviceName));
    job.setKey(account);
    co_await run(job);
    if (job.error() == QKeychain::NoError) {
        state.declined = false;
        co_return job.textData();
    }
    // A dismissed prompt reads as a missing item: the item says which.
    if (co_await itemLock(account) == ItemLock::locked) {
        state.declined = true;
        throw KeychainLocked();
    }
    co_return std::nullopt;
}

QCoro::Task<void> writeString(QString value, QString account)
{
    QKeychain::WritePasswordJob job(QString::fromLatin1(serviceName));
    job.setKey(account);
    job.setTextData(value);
    co_await run(job);
    if (job.error() != QKeychain::NoError)
        throw KeychainError(job.error(), job.errorString());
}

QCoro::Task<void> deleteItem(QString account)
{
    QKeychain::DeletePasswordJob job(QString::fromLatin1(serviceName));
    job.setKey(account);
    co_await run(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw KeychainError(job.error(), job.errorString());
}

} // namespace Keychain
