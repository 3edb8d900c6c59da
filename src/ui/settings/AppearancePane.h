#pragma once

// The Appearance tab: the look of the application (following the desktop,
// light, dark, or the deep-dark midnight look) and the size of the charts,
// each a segmented control over a field of the model's settings. Every
// window restyles at once because the theme root follows the setting; the
// segments follow changes made elsewhere. "Reduce motion" is the theme
// root's preference; while the desktop turns animations off it shows checked
// and cannot be changed.

#include "ui/settings/SettingsScaffold.h"

class AppViewModel;
class HelperToggle;
class SegmentedControl;

class AppearancePane : public SettingsPane {
    Q_OBJECT

public:
    explicit AppearancePane(AppViewModel& model, QWidget* parent = nullptr);

    SegmentedControl* appearance() const { return m_appearance; }
    SegmentedControl* chartSize() const { return m_chartSize; }
    HelperToggle* reduceMotion() const { return m_reduceMotion; }

    // The caption under "Reduce motion".
    static QString reduceMotionHelp(bool desktopReducesMotion);

private:
    void follow();
    void followMotion();

    AppViewModel& m_model;
    SegmentedControl* m_appearance;
    SegmentedControl* m_chartSize;
    HelperToggle* m_reduceMotion;
};
