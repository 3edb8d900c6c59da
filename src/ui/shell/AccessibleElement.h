#pragma once

// What screen readers see of a widget that paints itself: one element of the
// kind the widget says (a list item, a text, a window), with the widget's
// accessible name, its focus and the states it adds (expandable, expanded),
// and, while it has one, an action that does what a click does. A widget
// whose parts are all painted can read as that element alone, without its
// inner widgets (a card's gauge).
//
//   class Row : public QWidget, public AccessibleElement {
//       QAccessible::Role accessibleRole() const override { return QAccessible::ListItem; }
//   };
//   Row::Row() { AccessibleElement::install(); setAccessibleName(...); }

#include <QAccessible>

class AccessibleElement {
public:
    virtual QAccessible::Role accessibleRole() const = 0;
    // States beyond those of every widget (focusable, focused, hidden).
    virtual void addAccessibleStates(QAccessible::State&) const { }
    // The click's action, for assistive technology: its name (Press,
    // Toggle…; none when a click would do nothing now) and the action.
    virtual QString accessibleActionName() const { return {}; }
    virtual void doAccessibleAction() { }
    // False: the widgets inside are part of the painting, not elements.
    virtual bool accessibleChildrenShown() const { return true; }

    // Registers the interface with Qt's accessibility (once per process).
    // Call it before the widget takes its name: an interface Qt made for a
    // widget before the factory came is kept for that widget.
    static void install();
    // Tells assistive technology that the states of `widget` changed.
    static void statesChanged(QWidget* widget, const QAccessible::State& changed);

protected:
    AccessibleElement() = default;
    // Drops the interface while the widget is still whole: the widget's own
    // destructor (hiding, losing the focus) may be asked about it.
    ~AccessibleElement();

private:
    friend class ElementAccessible;
    QAccessibleInterface* m_interface = nullptr;
};
