#pragma once

// What screen readers see of a ChoiceRow widget: a group of radio buttons,
// one per choice, named by its title, checked when it is the chosen one;
// "Press" on a choice chooses it as a click does. The group carries the
// widget's own accessible name ("Appearance", "Time range", ...).

#include "ui/shell/PaintedPartsAccessible.h"

class ChoiceRow;

class ChoiceRowAccessible : public PaintedPartsAccessible {
public:
    ChoiceRowAccessible(QWidget* widget, ChoiceRow* row);

    int childCount() const override;
    QAccessibleInterface* focusChild() const override;
    QRect partRect(int index) const override;

    // Registers the interface with Qt's accessibility (once per process).
    // The application does so before it makes its first widget, and every
    // ChoiceRow widget before it takes its name: an interface Qt made for a
    // widget before the factory came is kept for that widget.
    static void install();
    // Tells assistive technology that the choice moved.
    static void choiceMoved(QWidget* widget, int previous, int current);
    // Called from the widget's focusInEvent: after Qt's own word that the
    // group took the focus, the reader moves on to the chosen choice, so it
    // says which one is chosen, not only the group's name.
    static void focusEntered(QWidget* widget);

protected:
    QAccessibleInterface* makePart(int index) const override;

private:
    ChoiceRow* m_row;
};
