#pragma once

// One setting of the desktop portal's Settings interface: read once over
// D-Bus (without waiting), then followed through its SettingChanged signal.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>

class PortalSetting : public QObject {
    Q_OBJECT

public:
    PortalSetting(QString group, QString key, QObject* parent = nullptr);

    // Asks the portal on `bus` and follows the setting's changes.
    void watch(QDBusConnection bus);

Q_SIGNALS:
    // The setting's value, out of its D-Bus wrapping. Never sent without a
    // portal or without the setting.
    void reported(const QVariant& value);

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

private:
    const QString m_group;
    const QString m_key;
};
