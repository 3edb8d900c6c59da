#include "update/BoundedFetch.h"

#include "update/UpdateError.h"
#include "update/UpdateUrls.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Qt buffers at most this much of a body between two reads.
constexpr qint64 readBufferBytes = 256 * 1024;

} // namespace

BoundedFetch::BoundedFetch(QNetworkAccessManager& network, QUrl url, FetchLimits limits, Sink sink)
    : m_network(network)
    , m_url(std::move(url))
    , m_limits(limits)
    , m_sink(std::move(sink))
{
    m_stall.setSingleShot(true);
    m_deadline.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, [this] { fail(QStringLiteral("The server stopped answering.")); });
    connect(&m_deadline, &QTimer::timeout, this, [this] { fail(QStringLiteral("The server took too long to answer.")); });
}

BoundedFetch::~BoundedFetch()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QCoro::Task<> BoundedFetch::run()
{
    start();
    if (!m_ended)
        co_await qCoro(this, &BoundedFetch::ended);
    if (m_failure)
        throw UpdateError(*m_failure);
}

QCoro::Task<QByteArray> BoundedFetch::document(QNetworkAccessManager& network, QUrl url, FetchLimits limits)
{
    QByteArray body;
    BoundedFetch fetch(network, std::move(url), limits, [&body](QByteArrayView chunk) { body.append(chunk); });
    co_await fetch.run();
    co_return body;
}

void BoundedFetch::start()
{
    if (!isPermittedUpdateUrl(m_url)) {
        fail(QStringLiteral("The address %1 is not https.").arg(m_url.toDisplayString()));
        return;
    }
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tarnel"));
    m_reply = m_network.get(request);
    m_reply->setReadBufferSize(readBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &BoundedFetch::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &BoundedFetch::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &BoundedFetch::onFinished);
    connect(m_reply, &QNetworkReply::redirected, this, &BoundedFetch::onRedirected);
    m_stall.start(m_limits.stallTimeout);
    if (m_limits.deadline.count() > 0)
        m_deadline.start(m_limits.deadline);
}

int BoundedFetch::statusCode() const
{
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

void BoundedFetch::onMetaData()
{
    if (m_ended || statusCode() != 200)
        return;
    // A declared length over the limit ends the fetch before the first byte.
    bool declared = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declared);
    if (declared && length > m_limits.maxBytes)
        fail(QStringLiteral("The server sent more than %1 bytes.").arg(m_limits.maxBytes));
}

void BoundedFetch::onReadyRead()
{
    if (m_ended)
        return;
    const int status = statusCode();
    if (status != 200) {
        fail(QStringLiteral("The server answered HTTP %1.").arg(status));
        return;
    }
    m_stall.start(m_limits.stallTimeout);
    const QByteArray chunk = m_reply->readAll();
    if (chunk.size() > m_limits.maxBytes - m_received) {
        fail(QStringLiteral("The server sent more than %1 bytes.").arg(m_limits.maxBytes));
        return;
    }
    m_received += chunk.size();
    try {
        m_sink(chunk);
    } catch (const UpdateError& error) {
        fail(error.reason());
    }
}

void BoundedFetch::onRedirected(const QUrl& target)
{
    if (m_ended)
        return;
    if (!isPermittedUpdateUrl(target)) {
        fail(QStringLiteral("The server redirected to %1, which is not https.").arg(target.toDisplayString()));
        return;
    }
    m_stall.start(m_limits.stallTimeout);
    Q_EMIT m_reply->redirectAllowed();
}

void BoundedFetch::onFinished()
{
    if (m_ended)
        return;
    // What is still buffered belongs to the body.
    if (m_reply->bytesAvailable() > 0)
        onReadyRead();
    if (m_ended)
        return;
    const int status = statusCode();
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(status > 0 && status != 200 ? QStringLiteral("The server answered HTTP %1.").arg(status) : m_reply->errorString());
        return;
    }
    if (status != 200) {
        fail(QStringLiteral("The server answered HTTP %1.").arg(status));
        return;
    }
    end();
}

void BoundedFetch::cancel(const QString& reason)
{
    fail(reason);
}

void BoundedFetch::fail(const QString& reason)
{
    if (m_ended)
        return;
    m_failure = reason;
    end();
}

void BoundedFetch::end()
{
    m_ended = true;
    m_stall.stop();
    m_deadline.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        // A reply with an HTTP error status has its error already, or is
        // about to get it; aborting would report a second one. Deleting it
        // ends the transfer all the same.
        const int status = statusCode();
        const bool errorStatus = status >= 400;
        if (m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError && !errorStatus)
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    // Resuming the awaiting coroutine from here could end its frame, and this
    // object with it, while a slot of ours is still on the stack.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT ended(); }, Qt::QueuedConnection);
}
