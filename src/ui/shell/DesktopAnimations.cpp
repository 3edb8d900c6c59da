#include "ui/shell/DesktopAnimations.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// Read wraps the value in one more variant than SettingChanged does.
std::optional<bool> unwrap(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.userType() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

} // namespace

DesktopAnimations::DesktopAnimations(QObject* parent)
    : QObject(parent)
{
}

void DesktopAnimations::watchPortal(QDBusConnection bus)
{
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << interfaceGroup << animationsKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QVariant> reply = *watcher;
        // No portal, or no such setting: animations stay on.
        if (reply.isError())
            return;
        if (const std::optional<bool> value = unwrap(reply.value()))
            setPortalValue(*value);
    });
}

void DesktopAnimations::setPortalValue(bool enabled)
{
    const bool was = this->enabled();
    m_portalValue = enabled;
    if (this->enabled() != was)
        Q_EMIT changed();
}

void DesktopAnimations::onSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].toString() != interfaceGroup || arguments[1].toString() != animationsKey)
        return;
    if (const std::optional<bool> value = unwrap(arguments[2]))
        setPortalValue(*value);
}
