#pragma once

// The surface of a popover (a popup window under a toolbar button): the
// window colour with a one-pixel edge (popoverEdgeColor), so that it
// stands apart from the cards under it in every look, with or without a
// compositor's shadow. It takes the size of its content whenever that
// changes (a row shown or hidden), never keeping room it no longer needs.
//
//   auto* popover = new PopoverFrame(button);
//   popover->setContent(new ServerAlertsPanel(model, id, 110));

#include "ui/shell/TarnelTheme.h"

#include <QFrame>

// The popover's edge: the label colour, at 3:1 against the popover's fill and
// the pages under it in every look.
QColor popoverEdgeColor(const TarnelTheme& theme);

class PopoverFrame : public QFrame {
    Q_OBJECT

public:
    explicit PopoverFrame(QWidget* parent);

    // The one widget it shows, inside the edge.
    void setContent(QWidget* content);

protected:
    void paintEvent(QPaintEvent* event) override;
};
