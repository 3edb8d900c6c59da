/*
 * Reports one desktop portal setting through a single signal, whether the value comes from the
 * first read or from a later change. The constructor just stores the names; watch() subscribes and
 * sends the read, and the answer arrives through the event loop. Without a bus connection, or when
 * the read fails, nothing is reported.
 */
#include "ui/shell/PortalSetting.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <utility>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Read wraps the value in one more variant than SettingChanged does.
QVariant unwrapped(QVariant value)
{
    // Loops so that both depths end alike: a value wrapped twice and one wrapped once come out as
    // the same plain value.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

PortalSetting::PortalSetting(QString group, QString key, QObject* parent)
    : QObject(parent)
    , m_group(std::move(group))
    , m_key(std::move(key))
{
}

void PortalSetting::watch(QDBusConnection bus)
{
    if (!bus.isConnected())
        return;
    // Subscribed before reading, so that a change made while the read is under way is not missed.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << m_group << m_key;
    // Gives up after 2000 ms, which counts as an error below. The watcher is a child of this
    // object, so a pending read ends with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QVariant> reply = *watcher;
        if (!reply.isError())
            Q_EMIT reported(unwrapped(reply.value()));
    });
}

void PortalSetting::onSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The portal sends this signal for its other settings too; the arguments are group, key and
    // value.
    if (arguments.size() == 3 && arguments[0].toString() == m_group && arguments[1].toString() == m_key)
        Q_EMIT reported(unwrapped(arguments[2]));
}
