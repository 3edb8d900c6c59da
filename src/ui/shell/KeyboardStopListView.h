#pragma once

// A list view whose keyboard cursor rests only on some rows (its stops): a
// key that lands on another row (a section header, a drop zone) goes on to
// the next stop in the key's direction, else the nearest one back. A row
// moved by key shows the focus ring, as Tab does for a control.

#include <QListView>

class KeyboardStopListView : public QListView {
    Q_OBJECT

public:
    using QListView::QListView;

protected:
    // Whether the keyboard cursor may rest on this (valid) row.
    virtual bool isKeyboardStop(const QModelIndex& index) const = 0;

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
};
