#pragma once

// What screen readers see of a SegmentedControl: a group of radio buttons,
// one per segment, named by its title, checked when it is the selected one;
// "Press" on a segment chooses it as a click does. The group carries the
// control's own accessible name ("Appearance", "Auth", ...).

#include <QAccessibleWidget>
#include <QHash>

class SegmentedControl;

class SegmentedControlAccessible : public QAccessibleWidget {
public:
    explicit SegmentedControlAccessible(SegmentedControl* control);
    ~SegmentedControlAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // Registers the interface with Qt's accessibility (once per process).
    static void install();
    // Tells assistive technology that the selection moved.
    static void selectionMoved(SegmentedControl* control, int previous, int current);

private:
    SegmentedControl* control() const;

    mutable QHash<int, QAccessible::Id> m_segments;
};
