#pragma once

// What screen readers see of a deployment marker strip: a list named after
// its chart ("Deployments under CPU Usage") with one item per marker in time
// order, named with the texts of the marker's tooltip card, focused while
// the keyboard is on it; "SetFocus" on an item takes the keyboard there.
// The strip tells assistive technology itself when the keyboard moves.

#include "ui/shell/PaintedPartsAccessible.h"

class DeployMarkerStrip;

class DeployMarkerStripAccessible : public PaintedPartsAccessible {
public:
    explicit DeployMarkerStripAccessible(DeployMarkerStrip* strip);

    int childCount() const override;
    QAccessibleInterface* focusChild() const override;
    QRect partRect(int index) const override;

    // Registers the interface with Qt's accessibility (once per process).
    // The program does so before it makes its first widget, and every strip
    // before it takes its name: an interface Qt made for a widget before the
    // factory came is kept for that widget.
    static void install();

protected:
    QAccessibleInterface* makePart(int index) const override;

private:
    DeployMarkerStrip* strip() const;
};
