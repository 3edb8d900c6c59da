/*
 * Turns the portal's reports into one on/off answer, and signals when that answer changes.
 */
#include "ui/shell/DesktopAnimations.h"

#include "ui/shell/PortalSetting.h"

DesktopAnimations::DesktopAnimations(QObject* parent)
    : QObject(parent)
    , m_setting(new PortalSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), this))
{
    // No portal, or no such setting: animations stay on.
    connect(m_setting, &PortalSetting::reported, this, [this](const QVariant& value) {
        // A value of another type is ignored, and the last answer stands.
        if (value.userType() == QMetaType::Bool)
            setPortalValue(value.toBool());
    });
}

void DesktopAnimations::watchPortal(QDBusConnection bus)
{
    m_setting->watch(bus);
}

void DesktopAnimations::setPortalValue(bool enabled)
{
    // Compares the effective answer: a first report of true changes nothing, as unset already
    // means on.
    const bool was = this->enabled();
    m_portalValue = enabled;
    if (this->enabled() != was)
        Q_EMIT changed();
}
