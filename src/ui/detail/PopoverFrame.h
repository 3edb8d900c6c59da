#pragma once

// The surface of a popover (a popup window under a toolbar button): the
// window colour with a one-pixel edge (popoverEdgeColor), so that it
// stands apart from the cards under it in every look, with or without a
// compositor's shadow. It takes the size of its content whenever that
// changes (a row shown or hidden), never keeping room it no longer needs.
// It opens with the focus on its first control and reads as a dialog named
// by its owner; as it closes, Qt gives the focus back to the window's own
// focus widget, where it was.
//
//   auto* popover = new PopoverFrame(button);
//   popover->setAccessibleName("Alert settings for web-1");
//   popover->setContent(new ServerAlertsPanel(model, id, 110));

#include "ui/shell/AccessibleElement.h"
#include "ui/shell/TarnelTheme.h"

#include <QFrame>

// The popover's edge: the label colour, at 3:1 against the popover's fill and
// the pages under it in every look.
QColor popoverEdgeColor(const TarnelTheme& theme);

class PopoverFrame : public QFrame, public AccessibleElement {
    Q_OBJECT

public:
    explicit PopoverFrame(QWidget* parent);

    // The one widget it shows, inside the edge.
    void setContent(QWidget* content);

    QAccessible::Role accessibleRole() const override { return QAccessible::Dialog; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
