#pragma once

// Whether the desktop wants animations. The answer comes from the desktop
// portal's "org.gnome.desktop.interface" "enable-animations" setting (read
// over D-Bus, then followed through its SettingChanged signal); without a
// portal, or without that setting, animations are on.

#include <QDBusConnection>
#include <QObject>

#include <optional>

class PortalSetting;

class DesktopAnimations : public QObject {
    Q_OBJECT

public:
    explicit DesktopAnimations(QObject* parent = nullptr);

    // Asks the portal on `bus` (without waiting) and follows its changes.
    void watchPortal(QDBusConnection bus);

    bool enabled() const { return m_portalValue.value_or(true); }
    // What the portal said last, if it answered.
    std::optional<bool> portalValue() const { return m_portalValue; }
    // Takes a value as the portal reports it; emits changed when enabled() changes.
    void setPortalValue(bool enabled);

Q_SIGNALS:
    void changed();

private:
    PortalSetting* m_setting;
    std::optional<bool> m_portalValue;
};
