/*
 * Decides between dark and light from the last value the portal reported, or else from the start
 * palette. Reports from m_setting pass through setPortalValue(), which stores them for isDark().
 */
#include "ui/shell/SystemColorScheme.h"

#include "ui/shell/PortalSetting.h"

SystemColorScheme::SystemColorScheme(bool startPaletteIsDark, QObject* parent)
    : QObject(parent)
    , m_setting(new PortalSetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), this))
    , m_startPaletteIsDark(startPaletteIsDark)
{
    // No portal, or no such setting: the start palette decides.
    connect(m_setting, &PortalSetting::reported, this, [this](const QVariant& value) {
        bool ok = false;
        const uint scheme = value.toUInt(&ok);
        if (ok)
            setPortalValue(scheme);
    });
}

void SystemColorScheme::watchPortal(QDBusConnection bus)
{
    m_setting->watch(bus);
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
    // Compares answers, not values: with a dark start palette, going from 1 to 0 stays dark and
    // emits nothing.
    const bool wasDark = isDark();
    m_portalValue = value;
    if (isDark() != wasDark)
        Q_EMIT changed();
}
