// The Appearance pane's "Reduce motion": the user's preference while the
// desktop animates, checked and fixed while the desktop turns animations off,
// following the desktop's changes.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "ui/settings/AppearancePane.h"
#include "ui/settings/SettingsScaffold.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>

// Runs the Appearance pane against a fixture model, with a theme root built on the same model, and
// checks that control state and settings stay in step. The pane is given only the model, yet its
// clicks must show in the root's preference and in the static reduceMotionEnabled(). Desktop
// changes go the other way, from the root's desktopAnimations() to the toggle. Events are settled
// after show() and before the first control is read.
TEST(AppearancePaneView, ReduceMotionIsTheUsersUnlessTheDesktopTurnsAnimationsOff)
{
    FixtureModel fixture;
    SystemColorScheme scheme(false);
    TarnelThemeRoot root(fixture.model(), &scheme);
    AppearancePane pane(fixture.model());
    pane.resize(620, 540);
    pane.show();
    settleEvents();
    QCheckBox* toggle = pane.reduceMotion()->toggle();
    EXPECT_EQ(toggle->text(), QStringLiteral("Reduce motion"));
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(toggle->isChecked());

    toggle->click();
    EXPECT_TRUE(root.reduceMotionPreference());
    EXPECT_TRUE(TarnelThemeRoot::reduceMotionEnabled());
    // Puts the preference back to off, so the checked state further down can come only from the
    // desktop.
    toggle->click();
    EXPECT_FALSE(TarnelThemeRoot::reduceMotionEnabled());

    // False means the desktop has turned animations off: the toggle is then forced on and locked.
    root.desktopAnimations().setPortalValue(false);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_EQ(pane.reduceMotion()->help()->text(), AppearancePane::reduceMotionHelp(true));
    EXPECT_TRUE(TarnelThemeRoot::reduceMotionEnabled());
    for (Look look : allLooks()) {
        showInLook(fixture.model(), look);
        saveScreenshot(&pane, QStringLiteral("settings-appearance"), QStringLiteral("desktop-reduces-motion"), look);
    }

    root.desktopAnimations().setPortalValue(true);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_EQ(pane.reduceMotion()->help()->text(), AppearancePane::reduceMotionHelp(false));
    // The forced check was never stored as the user's choice: the preference was off before the
    // override and is still off after it.
    EXPECT_FALSE(root.reduceMotionPreference());
}

TEST(AppearancePaneView, ThePickersReadAsNamedRadioButtons)
{
    FixtureModel fixture;
    SystemColorScheme scheme(false);
    TarnelThemeRoot root(fixture.model(), &scheme);
    AppearancePane pane(fixture.model());
    pane.show();
    settleEvents();
    QAccessibleInterface* appearance = QAccessible::queryAccessibleInterface(pane.appearance());
    QAccessibleInterface* chartSize = QAccessible::queryAccessibleInterface(pane.chartSize());
    ASSERT_TRUE(appearance && chartSize);
    EXPECT_EQ(appearance->text(QAccessible::Name), QStringLiteral("Appearance"));
    EXPECT_EQ(chartSize->text(QAccessible::Name), QStringLiteral("Chart size"));
    // Must stop here on a mismatch, because child(3), the last of the four, is dereferenced below.
    ASSERT_EQ(appearance->childCount(), 4);
    EXPECT_EQ(appearance->child(3)->role(), QAccessible::RadioButton);
    EXPECT_EQ(appearance->child(3)->text(QAccessible::Name), QStringLiteral("Midnight"));
    EXPECT_FALSE(appearance->child(3)->state().checked);

    // Presses through the accessibility interface, as assistive technology does, so the action
    // itself has to reach the model.
    appearance->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(fixture.model().settings().appearance, AppearanceMode::midnight);
    EXPECT_TRUE(appearance->child(3)->state().checked);
    EXPECT_FALSE(appearance->child(0)->state().checked);
}
