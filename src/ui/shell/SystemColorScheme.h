#pragma once

// Whether the desktop prefers a dark look. Qt 6.4 has no colour-scheme API,
// so the answer comes from the desktop portal's "org.freedesktop.appearance"
// "color-scheme" setting (read over D-Bus, then followed through its
// SettingChanged signal); without a portal, or while it states no
// preference, from the lightness of the palette the application started with.

#include <QDBusConnection>
#include <QObject>

#include <optional>

class PortalSetting;

class SystemColorScheme : public QObject {
    Q_OBJECT

public:
    // The portal's values of "color-scheme".
    enum PortalValue : uint { noPreference = 0, preferDark = 1, preferLight = 2 };

    explicit SystemColorScheme(bool startPaletteIsDark, QObject* parent = nullptr);

    // Asks the portal on `bus` (without waiting) and follows its changes.
    void watchPortal(QDBusConnection bus);

    bool isDark() const;
    // What the portal said last, if it answered.
    std::optional<uint> portalValue() const { return m_portalValue; }

    // Takes a value as the portal reports it; emits changed when the answer
    // of isDark() changes.
    void setPortalValue(uint value);

Q_SIGNALS:
    void changed();

private:
    PortalSetting* m_setting;
    bool m_startPaletteIsDark;
    std::optional<uint> m_portalValue;
};
