#pragma once

// A widget that paints a row of choices of which exactly one is chosen
// (the segmented control, the time range chips). It tells ChoiceRowAccessible
// what screen readers need: the choices' titles, the chosen one, where each
// is drawn, and how the user chooses one.

#include <QRect>
#include <QStringList>

class ChoiceRow {
public:
    virtual ~ChoiceRow() = default;

    virtual QStringList choiceTitles() const = 0;
    // What a screen reader calls a choice: its title unless the row says
    // more (two rows of the same choices in one window tell theirs apart).
    virtual QString choiceName(int index) const { return choiceTitles().value(index); }
    virtual int chosenIndex() const = 0;
    // In the widget's own coordinates.
    virtual QRect choiceRect(int index) const = 0;
    // Chooses as a click does, reporting it as the widget reports a click.
    virtual void chooseByUser(int index) = 0;
};
