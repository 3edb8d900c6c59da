/*
 * Ties the appearance controls to two separate stores. A chosen segment is written to the model's
 * settings, and the model's settingsChanged signal brings the segments back in line through
 * follow. "Reduce motion" bypasses the model: it is written to the theme root, whose own signal
 * leads to followMotion. The constructor connects both directions and then calls each follow
 * method once for the first state.
 */
#include "ui/settings/AppearancePane.h"

#include "app/AppViewModel.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QCheckBox>
#include <QLabel>

namespace {

// The titles keep the order of allAppearanceModes(), so a segment's index is also the index of its
// mode. The click handler and follow both rely on that; sorting or filtering here alone would
// select the wrong mode.
QStringList appearanceTitles()
{
    QStringList titles;
    for (const AppearanceMode mode : allAppearanceModes())
        titles.append(appearanceModeLabel(mode));
    return titles;
}

// Same rule as for the appearance titles: the order has to stay that of allChartUIScales().
QStringList chartSizeTitles()
{
    QStringList titles;
    for (const ChartUIScale scale : allChartUIScales())
        titles.append(chartUIScaleLabel(scale));
    return titles;
}

} // namespace

AppearancePane::AppearancePane(AppViewModel& model, QWidget* parent)
    : SettingsPane(QStringLiteral("paintbrush.fill"), QStringLiteral("Appearance"),
          QStringLiteral("Match your system, or dial in the look you want."), parent)
    , m_model(model)
    , m_appearance(new SegmentedControl(appearanceTitles()))
    , m_chartSize(new SegmentedControl(chartSizeTitles()))
    , m_reduceMotion(new HelperToggle(QStringLiteral("Reduce motion"), reduceMotionHelp(false)))
{
    setObjectName(QStringLiteral("appearancePane"));
    m_appearance->setObjectName(QStringLiteral("appearancePicker"));
    m_chartSize->setObjectName(QStringLiteral("chartSizePicker"));
    m_appearance->setAccessibleName(QStringLiteral("Appearance"));
    m_chartSize->setAccessibleName(QStringLiteral("Chart size"));
    SettingsSection* theme = addSection(QStringLiteral("Theme"));
    theme->addItem(new LabeledRow(QStringLiteral("Appearance"), std::nullopt, m_appearance));
    theme->addItem(new LabeledRow(QStringLiteral("Chart size"), std::nullopt, m_chartSize));
    m_reduceMotion->setObjectName(QStringLiteral("reduceMotion"));
    m_reduceMotion->toggle()->setObjectName(QStringLiteral("reduceMotionToggle"));
    SettingsSection* motion = addSection(QStringLiteral("Motion"));
    motion->addItem(m_reduceMotion);
    finish();

    connect(m_appearance, &SegmentedControl::chosen, this, [this](int index) {
        // The current settings are read afresh at each choice and one field is replaced, so
        // changes made elsewhere since the pane was built are kept.
        AppSettings settings = m_model.settings();
        settings.appearance = allAppearanceModes().at(index);
        m_model.setSettings(settings);
    });
    connect(m_chartSize, &SegmentedControl::chosen, this, [this](int index) {
        AppSettings settings = m_model.settings();
        settings.chartUIScale = allChartUIScales().at(index);
        m_model.setSettings(settings);
    });
    connect(&m_model, &AppViewModel::settingsChanged, this, &AppearancePane::follow);
    follow();
    connect(m_reduceMotion->toggle(), &QCheckBox::toggled, this, [](bool on) {
        // While the desktop turns animations off, the box shows the desktop's state, which must
        // not be stored as the user's own preference. Without a theme root there is nowhere to
        // store it.
        if (TarnelThemeRoot* root = TarnelThemeRoot::instance(); root && !root->desktopReducesMotion())
            root->setReduceMotion(on);
    });
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::reduceMotionChanged, this, &AppearancePane::followMotion);
    followMotion();
}

QString AppearancePane::reduceMotionHelp(bool desktopReducesMotion)
{
    return desktopReducesMotion ? QStringLiteral("Animations are turned off on this desktop.")
                                : QStringLiteral("Charts, gauges and lists change without animation.");
}

void AppearancePane::followMotion()
{
    TarnelThemeRoot* root = TarnelThemeRoot::instance();
    // Without a theme root this is false, so the box stays enabled and gets the ordinary caption.
    const bool fromDesktop = root && root->desktopReducesMotion();
    // setChecked would otherwise emit toggled, and the handler in the constructor would write the
    // value just read back to the theme root.
    const QSignalBlocker blocker(m_reduceMotion->toggle());
    m_reduceMotion->toggle()->setChecked(TarnelThemeRoot::reduceMotionEnabled());
    m_reduceMotion->toggle()->setEnabled(!fromDesktop);
    m_reduceMotion->help()->setText(reduceMotionHelp(fromDesktop));
}

void AppearancePane::follow()
{
    // The reverse of the click handlers: the third mode in the list selects segment 2. A value the
    // list lacks would give -1.
    m_appearance->setSelected(int(allAppearanceModes().indexOf(m_model.settings().appearance)));
    m_chartSize->setSelected(int(allChartUIScales().indexOf(m_model.settings().chartUIScale)));
}
