#pragma once

// The one app-wide theme controller. It follows the model's appearance
// setting (and, for "system", the desktop's preference), installs the
// application's style and fonts, and sets the application palette of the
// look in force: light, dark, or midnight (dark, with its own window
// background). It signals only when the look really changes; every widget
// then receives a palette change and repaints.
//
// Views read the theme in force with TarnelThemeRoot::current(); before a
// root exists, or after it is gone, that is the standard light theme. The
// root also holds Reduce Motion, under which views drop their animations: on
// while the desktop turns animations off (DesktopAnimations) or while the
// user's preference (QSettings key "Appearance/reduceMotion", off by default)
// asks for it.

#include "ui/shell/DesktopAnimations.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelTheme.h"

#include <QObject>

class AppViewModel;

class TarnelThemeRoot : public QObject {
    Q_OBJECT

public:
    // Installs the style and the fonts, then applies the model's appearance.
    // `systemScheme` (owned by the caller) defaults to one that asks the
    // desktop portal on the session bus; the desktop's animation setting is
    // then asked there too.
    explicit TarnelThemeRoot(AppViewModel& model, SystemColorScheme* systemScheme = nullptr, QObject* parent = nullptr);
    ~TarnelThemeRoot() override;

    // The theme in force.
    static const TarnelTheme& current();
    static TarnelThemeRoot* instance();
    // Reduce Motion of the root in force, else as stored.
    static bool reduceMotionEnabled();

    const TarnelTheme& theme() const { return m_theme; }
    AppearanceMode appearance() const { return m_appearance; }
    SystemColorScheme& systemScheme() { return *m_systemScheme; }

    DesktopAnimations& desktopAnimations() { return *m_desktopAnimations; }

    // Reduce Motion in force: the desktop's or the user's.
    bool reduceMotion() const { return m_reduceMotion || !m_desktopAnimations->enabled(); }
    // The user's own preference.
    bool reduceMotionPreference() const { return m_reduceMotion; }
    // Whether the desktop has turned animations off (the preference then does not matter).
    bool desktopReducesMotion() const { return !m_desktopAnimations->enabled(); }
    // Stores the preference and tells the views when Reduce Motion changes.
    void setReduceMotion(bool reduce);

    // How many times the look was applied; a root that applies an equal look
    // again does nothing.
    int applyCount() const { return m_applyCount; }

Q_SIGNALS:
    void themeChanged();
    // Reduce Motion in force changed.
    void reduceMotionChanged(bool reduce);

private:
    void follow();

    AppViewModel& m_model;
    SystemColorScheme* m_systemScheme;
    DesktopAnimations* m_desktopAnimations;
    AppearanceMode m_appearance = AppearanceMode::system;
    TarnelTheme m_theme;
    bool m_applied = false;
    bool m_reduceMotion = false;
    int m_applyCount = 0;
};
