// A feed on https never follows a redirect to http, not even on loopback,
// while a redirect that stays on https is followed. The https server is a
// small TLS listener on 127.0.0.1 with a certificate made for the test and
// trusted by this process only.

#include "support/FeedServer.h"
#include "support/RunTask.h"
#include "update/BoundedFetch.h"
#include "update/UpdateError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

namespace {

using std::chrono::milliseconds;

// Answers each path with a fixed HTTP/1.1 head and body over TLS.
class TlsServer {
public:
    // Makes a self-signed certificate with the openssl command, then listens with it. It also
    // changes the process's default TLS configuration, so it has to run before the requests that
    // should trust the certificate. Returns false if the command, the files or the listening fail.
    bool start(const QTemporaryDir& dir)
    {
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString certificate = dir.filePath(QStringLiteral("certificate.pem"));
        QProcess openssl;
        // With an empty input the command cannot sit waiting for an answer.
        openssl.setStandardInputFile(QProcess::nullDevice());
        // -nodes leaves the key unencrypted, so it can be read below without a passphrase. The
        // subjectAltName carries the IP address because the client compares the host in the URL
        // with it.
        openssl.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate, QStringLiteral("-days"),
                QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                QStringLiteral("subjectAltName=IP:127.0.0.1") });
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return false;
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificate);
        QFile keyFile(key);
        if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration server = QSslConfiguration::defaultConfiguration();
        server.setLocalCertificate(certificates.first());
        // The algorithm has to match the "ec" key requested above.
        server.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        // The server asks the client for no certificate; the client still verifies the server's.
        server.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(server);
        // The client side of this process trusts the test certificate.
        QSslConfiguration client = QSslConfiguration::defaultConfiguration();
        // A self-signed certificate is its own issuer, so adding it as an authority is what makes
        // it verify.
        client.addCaCertificate(certificates.first());
        QSslConfiguration::setDefaultConfiguration(client);
        // This signal comes once a connection is in the pending queue, so accept finds it there.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] { accept(); });
        // Port 0 lets the system pick a free one; url reads it back and is therefore of use only
        // after start.
        return m_server.listen(QHostAddress::LocalHost, 0);
    }

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    void redirect(const QString& path, const QUrl& target)
    {
        // Ends after the last header, without the blank line that closes the head; accept adds it.
        m_answers.insert(path, "HTTP/1.1 302 Found\r\nLocation: " + target.toEncoded() + "\r\nContent-Length: 0\r\n");
    }
    void serve(const QString& path, const QByteArray& body)
    {
        m_answers.insert(path, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request may arrive in pieces. They are gathered per socket until the blank
                // line that ends the head.
                QByteArray& request = m_requests[socket];
                request += socket->readAll();
                if (!request.contains("\r\n\r\n"))
                    return;
                // "GET /to-http HTTP/1.1" splits into three parts, of which the second is the
                // path. value gives an empty string if there is none, which leads to the 404.
                const QString path = QString::fromLatin1(request.split(' ').value(1));
                QByteArray answer = m_answers.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n");
                if (!answer.contains("\r\n\r\n"))
                    answer += "\r\n";
                // Puts the Connection header in front of the blank line, telling the client not to
                // reuse the connection. The replacement applies to every blank line in the answer,
                // so a served body must not contain one.
                socket->write(answer.replace("\r\n\r\n", "\r\nConnection: close\r\n\r\n"));
                // Closes only after the answer has been written out.
                socket->disconnectFromHost();
                // This ends the life of the reference taken above, so it comes last.
                m_requests.remove(socket);
            });
        }
    }

    QSslServer m_server;
    QHash<QString, QByteArray> m_answers;
    QHash<QTcpSocket*, QByteArray> m_requests;
};

} // namespace

TEST(HttpsRedirect, NeverFromHttpsToHttp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TlsServer tls;
    ASSERT_TRUE(tls.start(dir));
    FeedServer plain;
    ASSERT_TRUE(plain.listen());
    // The http target really exists: a redirect wrongly followed would succeed and be counted, not
    // fail for some other reason.
    plain.serve(QStringLiteral("/feed.json"), FeedServer::Response { 200, "plain feed" });
    tls.serve(QStringLiteral("/feed.json"), "secure feed");
    tls.redirect(QStringLiteral("/to-https"), tls.url(QStringLiteral("/feed.json")));
    tls.redirect(QStringLiteral("/to-http"), plain.url(QStringLiteral("/feed.json")));
    // Two steps, https to https and then to http, to show that the rule holds for later redirects
    // as well as the first.
    tls.redirect(QStringLiteral("/via-https-to-http"), tls.url(QStringLiteral("/to-http")));

    QNetworkAccessManager network;
    const FetchLimits limits { 1024, milliseconds(5000), milliseconds(10000) };
    EXPECT_EQ(runTask(BoundedFetch::document(network, tls.url(QStringLiteral("/to-https")), limits)), "secure feed");
    for (const char* path : { "/to-http", "/via-https-to-http" }) {
        QString reason;
        try {
            runTask(BoundedFetch::document(network, tls.url(QString::fromLatin1(path)), limits));
        } catch (const UpdateError& error) {
            // The reason stays empty if the fetch succeeds, which fails the comparison below.
            reason = error.reason();
        }
        EXPECT_EQ(reason,
            QStringLiteral("The server redirected to %1, which is not https.").arg(plain.url(QStringLiteral("/feed.json")).toDisplayString()))
            << path;
    }
    // No request at all means the redirect was refused before the http server was contacted, not
    // after its answer was read.
    EXPECT_EQ(plain.requests(QStringLiteral("/feed.json")), 0);
    // A plain loopback feed may still move within loopback http.
    EXPECT_EQ(runTask(BoundedFetch::document(network, plain.url(QStringLiteral("/feed.json")), limits)), "plain feed");
}
