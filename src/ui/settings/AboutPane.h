#pragma once

// The About tab: the application's icon, name, version and tagline. The
// version is the one compiled into the program, which the configuration
// export writes as well.

#include "ui/settings/SettingsScaffold.h"

#include <QIcon>

// The version given at build time; "1.0.0" when it is empty.
QString appVersionText(const QString& compiledIn);
// The program's version, as compiled in.
QString appVersionString();
// The application's icon, from the program's resources.
QIcon appIcon();

class AboutPane : public SettingsPane {
    Q_OBJECT

public:
    explicit AboutPane(QWidget* parent = nullptr);

    QLabel* iconLabel() const { return m_icon; }
    QLabel* versionLabel() const { return m_version; }

private:
    void renderIcon();
    QLabel* m_icon;
    QLabel* m_version;
};
