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
