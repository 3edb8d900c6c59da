#pragma once

// Tab follows the page. Qt chains the controls of a window in the order they
// joined it, so a row that a later update adds (a disk, a page of
// containers, a repository) lands after the last control of the window and
// Tab jumps to the bottom and back up. These put a page's controls in the
// order of its layouts, top to bottom and left to right as the page shows
// them.

#include <QList>

class QWidget;

namespace focus_order {

// The controls under root that Tab stops at, in the order of root's layouts
// (children outside any layout after those in one). Hidden ones included:
// Qt skips them, and they keep their place for when they show.
QList<QWidget*> pageOrder(QWidget* root);

// Chains pageOrder(root) one after the other. The first keeps its place in
// the window's chain; cheap when the chain is already in order.
void followPage(QWidget* root);

// Puts the focus on the first control of pageOrder(root) that is shown and
// enabled (a window's focus widget while the window is not shown yet: Qt
// gives it the focus as the window opens). Returns it, or null when none.
QWidget* focusFirst(QWidget* root);

} // namespace focus_order
