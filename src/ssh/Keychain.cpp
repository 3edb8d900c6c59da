#include "ssh/Keychain.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace Keychain {

namespace {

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

QCoro::Task<std::optional<QString>> readString(QString account)
{
    QKeychain::ReadPasswordJob job(QString::fromLatin1(serviceName));
    job.setKey(account);
    co_await run(job);
    if (job.error() != QKeychain::NoError)
        co_return std::nullopt;
    co_return job.textData();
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
