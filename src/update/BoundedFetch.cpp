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
constexpr int maxRedirects = 5;

bool isRedirectStatus(int status)
{
    return status >= 300 && status < 400;
}

// Errors that stand for an HTTP status the server answered.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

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
    m_secure = m_url.scheme() == QLatin1String("https");
    m_visited = { m_url };
    if (m_limits.deadline.count() > 0)
        m_deadline.start(m_limits.deadline);
    request(m_url);
}

void BoundedFetch::request(const QUrl& url)
{
    // Redirects are followed here, one request each: Qt 6.4's own following
    // ended a chain of three redirects with neither a status nor an error
    // (reported as "HTTP 100").
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tarnel"));
    m_reply = m_network.get(request);
    m_reply->setReadBufferSize(readBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &BoundedFetch::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &BoundedFetch::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &BoundedFetch::onFinished);
    m_stall.start(m_limits.stallTimeout);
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
    // A redirect's body is no part of ours; read, it keeps the transfer
    // going until the reply finishes.
    if (isRedirectStatus(status)) {
        m_reply->readAll();
        return;
    }
    if (status < 200)
        return;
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

void BoundedFetch::followRedirect()
{
    const QUrl location = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (location.isEmpty()) {
        fail(QStringLiteral("The server redirected (HTTP %1) without an address to follow.").arg(statusCode()));
        return;
    }
    const QUrl target = m_reply->url().resolved(location);
    // Once on https, never back to http, loopback included.
    const bool downgrade = m_secure && target.scheme() != QLatin1String("https");
    if (downgrade || !isPermittedUpdateUrl(target)) {
        fail(QStringLiteral("The server redirected to %1, which is not https.").arg(target.toDisplayString()));
        return;
    }
    if (m_visited.contains(target)) {
        fail(QStringLiteral("The server redirected in a loop, back to %1.").arg(target.toDisplayString()));
        return;
    }
    if (m_visited.size() > maxRedirects) {
        fail(QStringLiteral("The server redirected more than %1 times.").arg(maxRedirects));
        return;
    }
    m_visited.append(target);
    m_reply->disconnect(this);
    m_reply->deleteLater();
    request(target);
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
    if (m_reply->error() == QNetworkReply::NoError && isRedirectStatus(statusCode())) {
        followRedirect();
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError || statusCode() != 200) {
        fail(failureText());
        return;
    }
    end();
}

QString BoundedFetch::failureText() const
{
    const int status = statusCode();
    const QNetworkReply::NetworkError error = m_reply->error();
    if (status >= 200 && (error == QNetworkReply::NoError || isStatusError(error)))
        return QStringLiteral("The server answered HTTP %1.").arg(status);
    // A transport failure, on the first address or one redirected to.
    const QString reason = error == QNetworkReply::NoError ? QStringLiteral("no answer came") : m_reply->errorString();
    if (m_visited.size() > 1 && status == 0)
        return QStringLiteral("The redirect to %1 failed: %2").arg(m_visited.last().toDisplayString(), reason);
    return reason;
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
