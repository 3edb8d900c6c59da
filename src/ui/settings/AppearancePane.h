#pragma once

// The Appearance tab: the look of the application (following the desktop,
// light, dark, or the deep-dark midnight look) and the size of the charts,
// each a segmented control over a field of the model's settings. Every
// window restyles at once because the theme root follows the setting; the
// segments follow changes made elsewhere.

#include "ui/settings/SettingsScaffold.h"

class AppViewModel;
class SegmentedControl;

class AppearancePane : public SettingsPane {
    Q_OBJECT

public:
    explicit AppearancePane(AppViewModel& model, QWidget* parent = nullptr);

    SegmentedControl* appearance() const { return m_appearance; }
    SegmentedControl* chartSize() const { return m_chartSize; }

private:
    void follow();

    AppViewModel& m_model;
    SegmentedControl* m_appearance;
    SegmentedControl* m_chartSize;
};
