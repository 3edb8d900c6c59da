#include "ui/shell/SystemColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Read wraps the value in one more variant than SettingChanged does.
std::optional<uint> unwrap(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const uint number = value.toUInt(&ok);
    return ok ? std::optional<uint>(number) : std::nullopt;
}

} // namespace

SystemColorScheme::SystemColorScheme(bool startPaletteIsDark, QObject* parent)
    : QObject(parent)
    , m_startPaletteIsDark(startPaletteIsDark)
{
}

void SystemColorScheme::watchPortal(QDBusConnection bus)
{
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QVariant> reply = *watcher;
        // No portal, or no such setting: the start palette decides.
        if (reply.isError())
            return;
        if (const std::optional<uint> value = unwrap(reply.value()))
            setPortalValue(*value);
    });
}

bool SystemColorScheme::isDark() const
{
    if (m_portalValue == preferDark)
        return true;
    if (m_portalValue == preferLight)
        return false;
    return m_startPaletteIsDark;
}

void SystemColorScheme::setPortalValue(uint value)
{
    const bool wasDark = isDark();
    m_portalValue = value;
    if (isDark() != wasDark)
        Q_EMIT changed();
}

void SystemColorScheme::onSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].toString() != appearanceGroup || arguments[1].toString() != colorSchemeKey)
        return;
    if (const std::optional<uint> scheme = unwrap(arguments[2]))
        setPortalValue(*scheme);
}
