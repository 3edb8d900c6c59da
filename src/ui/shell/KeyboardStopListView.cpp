#include "ui/shell/KeyboardStopListView.h"

#include <QKeyEvent>

QModelIndex KeyboardStopListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex target = QListView::moveCursor(action, modifiers);
    if (!target.isValid() || isKeyboardStop(target))
        return target;
    const bool upward = action == MoveUp || action == MovePrevious || action == MovePageUp || action == MoveEnd;
    const int rows = model()->rowCount(target.parent());
    for (const int step : { upward ? -1 : 1, upward ? 1 : -1 }) {
        for (int row = target.row() + step; row >= 0 && row < rows; row += step) {
            const QModelIndex index = target.siblingAtRow(row);
            if (isKeyboardStop(index))
                return index;
        }
    }
    // No row is a stop: the cursor stays where it is (nowhere, when that is
    // not a stop either).
    const QModelIndex current = currentIndex();
    return current.isValid() && isKeyboardStop(current) ? current : QModelIndex();
}

void KeyboardStopListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    // A click alone does not show the ring.
    if (currentIndex() != before && !window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
        viewport()->update();
    }
}
