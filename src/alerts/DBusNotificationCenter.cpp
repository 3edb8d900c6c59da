#include "alerts/DBusNotificationCenter.h"

#include <QCoro/QCoroDBusPendingReply>

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection)
    : m_connection(std::move(connection))
{
}

QCoro::Task<QStringList> DBusNotificationCenter::capabilities()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    QDBusPendingReply<QStringList> reply = m_connection.asyncCall(call);
    co_await reply;
    co_return reply.isError() ? QStringList() : reply.value();
}

QCoro::Task<void> DBusNotificationCenter::requestAuthorization()
{
    co_await capabilities();
}

QCoro::Task<void> DBusNotificationCenter::add(NotificationRequest request)
{
    // Bodies carry text printed by servers; with markup on, a "<" would be read as a tag.
    QString body = request.body;
    if ((co_await capabilities()).contains(QStringLiteral("body-markup")))
        body = escapeMarkup(body);

    QVariantMap hints;
    hints.insert(QStringLiteral("category"), request.categoryIdentifier);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QStringLiteral("Tarnel") // application name
         << uint(0)                  // replaces no earlier notification
         << QString()                // icon
         << request.title << body << QStringList() // no actions
         << hints << int(-1);        // the server's default expiry
    QDBusPendingReply<uint> reply = m_connection.asyncCall(call);
    co_await reply;
    if (reply.isError())
        throw NotificationError(reply.error().message());
}

QString DBusNotificationCenter::escapeMarkup(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}
