#pragma once

// A scroll area for pages of controls.
//
// It takes no focus itself: its controls do, and the wheel scrolls it
// without focus. A stop on the bare area would be a Tab stop with nothing to
// show for it.
//
// When the focus moves to a control inside from elsewhere in the window
// (Tab from inside or outside the page, a shortcut, a program moving it), the
// page scrolls until the control is clear of the viewport's edges and of a bar
// floating over its bottom (setCoveredBottom). A click, the window's
// activation and a dialog handing the focus back leave the page where it is.
//
// Buttons that disable themselves while their work runs (Test Connection,
// Sync, "Now" once clicked) make Qt pass the focus on to the next control;
// a plain QScrollArea then scrolls to show it, and the page jumps away from
// where the user clicked. This one lets the focus move and stays put.

#include <QScrollArea>

class SteadyScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit SteadyScrollArea(QWidget* parent = nullptr);
    ~SteadyScrollArea() override;

    // The height of a bar that floats over the bottom of the viewport.
    void setCoveredBottom(int height) { m_coveredBottom = height; }
    int coveredBottom() const { return m_coveredBottom; }

    // Scrolls until the child is inside the viewport, clear of the covered bottom.
    void reveal(QWidget* child);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void followFocus(QWidget* old, QWidget* now);

    int m_coveredBottom = 0;
    QMetaObject::Connection m_focusFollower;
};
