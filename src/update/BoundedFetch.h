#pragma once

// One HTTP(S) GET with limits, for the feed and the AppImage: the body goes
// chunk by chunk to a sink and the fetch ends with an error once it passes
// its byte limit, when no byte came for the stall time, or when its whole
// time is up. Only a final "200" counts; a redirect is followed only to an
// address the updater may use (UpdateUrls.h), and once on https never back to
// http. A failed redirect says so rather than naming the redirect's status.
//
// The object belongs to the coroutine that runs it; cancel() ends a fetch in
// flight at once and the awaiting coroutine resumes with the error from the
// event loop, so whoever owns the network can stop it before going away.

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

struct FetchLimits {
    qint64 maxBytes = 0;
    std::chrono::milliseconds stallTimeout { 30000 };
    // The whole fetch; zero for no bound.
    std::chrono::milliseconds deadline { 0 };
};

class BoundedFetch : public QObject {
    Q_OBJECT

public:
    // Receives the body in order; may throw UpdateError to end the fetch.
    using Sink = std::function<void(QByteArrayView chunk)>;

    BoundedFetch(QNetworkAccessManager& network, QUrl url, FetchLimits limits, Sink sink);
    ~BoundedFetch() override;

    // Completes once the whole body went to the sink; throws UpdateError.
    // Runs once.
    QCoro::Task<> run();

    // Ends the fetch with the reason; the awaiting run() throws it.
    void cancel(const QString& reason);

    // A whole document of at most maxBytes, in memory.
    static QCoro::Task<QByteArray> document(QNetworkAccessManager& network, QUrl url, FetchLimits limits);

Q_SIGNALS:
    void ended();

private:
    void start();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void request(const QUrl& url);
    void followRedirect();
    void fail(const QString& reason);
    void end();
    int statusCode() const;
    // Why a reply that finished without a body failed.
    QString failureText() const;

    QNetworkAccessManager& m_network;
    QUrl m_url;
    FetchLimits m_limits;
    Sink m_sink;
    QPointer<QNetworkReply> m_reply;
    QTimer m_stall;
    QTimer m_deadline;
    qint64 m_received = 0;
    // The addresses asked so far, redirects included.
    QList<QUrl> m_visited;
    bool m_secure = false;
    bool m_ended = false;
    std::optional<QString> m_failure;
};
