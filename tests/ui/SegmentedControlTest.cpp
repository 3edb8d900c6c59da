// The segmented control as assistive technology reads it: a named group of
// radio buttons whose checked one follows the selection, with a press action
// that chooses, and the focus on the checked one.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Drives a four-segment control through Qt's accessibility interface and checks that what a screen
// reader is told keeps step with the control's selection, focus and enabled state. The fixture
// shows the control under a theme root, and checkedSegments reads the checked names back from the
// interface tree. One test covers roles, geometry and the ways to change the selection; the other
// follows the focus as an arrow key moves it.
class SegmentedControlAccessibility : public ::testing::Test {
protected:
    void SetUp() override
    {
        control = std::make_unique<SegmentedControl>(QStringList { "System", "Light", "Dark", "Midnight" });
        control->setAccessibleName(QStringLiteral("Appearance"));
        control->show();
        settleEvents();
    }

    // Collects every checked name instead of stopping at the first, so a comparison with a
    // one-item list also fails when two segments are checked at once.
    QStringList checkedSegments(QAccessibleInterface* group) const
    {
        QStringList checked;
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->state().checked)
                checked.append(group->child(i)->text(QAccessible::Name));
        return checked;
    }

    // Members are destroyed in reverse order: the control goes before the theme root, and the root
    // before the scheme and model it was given.
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    std::unique_ptr<SegmentedControl> control;
};

} // namespace

TEST_F(SegmentedControlAccessibility, AGroupOfRadioButtons)
{
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(control.get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Appearance"));
    ASSERT_EQ(group->childCount(), 4);
    QStringList names;
    for (int i = 0; i < group->childCount(); ++i) {
        QAccessibleInterface* segment = group->child(i);
        EXPECT_EQ(segment->role(), QAccessible::RadioButton);
        EXPECT_TRUE(segment->state().checkable);
        EXPECT_EQ(segment->parent(), group);
        EXPECT_EQ(group->indexOfChild(segment), i);
        names.append(segment->text(QAccessible::Name));
    }
    EXPECT_EQ(names, (QStringList { "System", "Light", "Dark", "Midnight" }));
    EXPECT_EQ(checkedSegments(group), QStringList { "System" });

    // Where a pointer finds a segment, and the segment's place on screen.
    const QRect third = control->segmentRect(2);
    // The accessibility interface works in screen coordinates, so the segment's local rectangle is
    // mapped before it is compared.
    const QPoint inThird = control->mapToGlobal(third.center());
    EXPECT_EQ(group->childAt(inThird.x(), inThird.y()), group->child(2));
    EXPECT_EQ(group->child(2)->rect(), QRect(control->mapToGlobal(third.topLeft()), third.size()));

    // The model's choice, the user's keys and a screen reader's press all
    // move the check.
    control->setSelected(2);
    EXPECT_EQ(checkedSegments(group), QStringList { "Dark" });
    // The spy starts after setSelected(2), so the count of 2 below covers the Right key (2 to 3)
    // and the press (3 to 0).
    QSignalSpy chosen(control.get(), &SegmentedControl::chosen);
    control->setFocus();
    QTest::keyClick(control.get(), Qt::Key_Right);
    EXPECT_EQ(checkedSegments(group), QStringList { "Midnight" });
    group->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(control->selected(), 0);
    EXPECT_EQ(checkedSegments(group), QStringList { "System" });
    EXPECT_EQ(chosen.count(), 2);
    EXPECT_EQ(group->child(0)->actionInterface()->actionNames(), QStringList { QAccessibleActionInterface::pressAction() });

    // A disabled control presses nothing and says so.
    control->setEnabled(false);
    EXPECT_TRUE(group->child(1)->state().disabled);
    // Segment 1 is not the selected one, so a press that got through would show as a selection of
    // 1.
    group->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(control->selected(), 0);
}

TEST_F(SegmentedControlAccessibility, TheFocusIsOnTheCheckedSegment)
{
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(control.get());
    ASSERT_NE(group, nullptr);
    // A widget has the keyboard focus only while its window is the active one.
    QApplication::setActiveWindow(control.get());
    control->clearFocus();
    // Segment 0 is checked here, yet without focus on the control no segment may claim it.
    EXPECT_EQ(group->focusChild(), nullptr);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    EXPECT_TRUE(group->state().focused);
    EXPECT_EQ(group->focusChild(), group->child(0));
    EXPECT_TRUE(group->child(0)->state().focused);
    QTest::keyClick(control.get(), Qt::Key_Right);
    EXPECT_EQ(group->focusChild(), group->child(1));
    EXPECT_FALSE(group->child(0)->state().focused);
    EXPECT_TRUE(group->child(1)->state().focused);
}
