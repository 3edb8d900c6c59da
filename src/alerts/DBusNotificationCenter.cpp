#include "alerts/DBusNotificationCenter.h"

#include <QCoro/QCoroDBusPendingReply>

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

// Counts a notification as waiting for as long as its operation runs.
class WaitingNotification {
public:
    explicit WaitingNotification(int& count) : m_count(count) { ++m_count; }
    ~WaitingNotification() { --m_count; }
    WaitingNotification(const WaitingNotification&) = delete;
    WaitingNotification& operator=(const WaitingNotification&) = delete;

private:
    int& m_count;
};

} // namespace

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection, std::chrono::milliseconds timeout)
    : m_connection(std::move(connection))
    , m_timeoutMs(int(timeout.count()))
    , m_ownerWatcher(std::make_unique<QDBusServiceWatcher>(service, m_connection,
          QDBusServiceWatcher::WatchForOwnerChange))
{
    // A restarted or replaced notification daemon may support other things.
    QObject::connect(m_ownerWatcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, m_ownerWatcher.get(),
        [this] { forgetCapabilities(); });
}

DBusNotificationCenter::~DBusNotificationCenter() = default;

void DBusNotificationCenter::forgetCapabilities()
{
    ++m_ownerChanges;
    m_capabilities.reset();
    // Whoever waits for the open question still gets its answer; the next
    // notification asks the new owner.
    m_capabilityQuery.reset();
}

QCoro::Task<QStringList> DBusNotificationCenter::capabilities()
{
    if (m_capabilities)
        co_return *m_capabilities;
    if (!m_capabilityQuery) {
        m_capabilityQuery = m_connection.asyncCall(methodCall(QStringLiteral("GetCapabilities")), m_timeoutMs);
        ++m_querySerial;
    }
    const quint64 serial = m_querySerial;
    const quint64 ownerChanges = m_ownerChanges;
    QDBusPendingReply<QStringList> reply = *m_capabilityQuery;
    co_await reply;

    if (serial == m_querySerial)
        m_capabilityQuery.reset();
    // A failed question is asked again with the next notification.
    if (reply.isError())
        co_return QStringList();
    // An answer from an owner that has gone since describes nothing now.
    if (ownerChanges == m_ownerChanges)
        m_capabilities = reply.value();
    co_return reply.value();
}

QCoro::Task<void> DBusNotificationCenter::requestAuthorization()
{
    co_await capabilities();
}

QCoro::Task<void> DBusNotificationCenter::add(NotificationRequest request)
{
    if (m_waiting >= maxWaitingNotifications)
        throw NotificationError(QStringLiteral("Too many notifications are waiting for the notification server"));
    const WaitingNotification waiting(m_waiting);

    // Bodies carry text printed by servers; with markup on, a "<" would be read as a tag.
    QString body = request.body;
    if ((co_await capabilities()).contains(QStringLiteral("body-markup")))
        body = escapeMarkup(body);

    QVariantMap hints;
    hints.insert(QStringLiteral("category"), request.categoryIdentifier);
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    call << QStringLiteral("Tarnel") // application name
         << uint(0)                  // replaces no earlier notification
         << QString()                // icon
         << request.title << body << QStringList() // no actions
         << hints << int(-1);        // the server's default expiry
    QDBusPendingReply<uint> reply = m_connection.asyncCall(call, m_timeoutMs);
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
