#pragma once

// Keeps the keyboard focus in an area while a busy spell disables the
// control that had it. Qt would move the focus on to the next control of the
// window (after the last one of a page, the first one at the top) and leave
// it there, also once a sheet shown meanwhile closes: the user would lose
// their place, and the next Tab would start over somewhere else. Instead the
// area holds the focus while it is busy (not a Tab stop; nothing to ring),
// and when the spell ends the focus goes back to that control, or to a
// fallback when the control is gone, hidden or still disabled, or else to
// the area's first control that can take it. A focus the user moved out of
// the area meanwhile stays where they put it.
//
//   m_busyFocus.begin(m_test);   // before disabling the controls
//   ...
//   m_busyFocus.end();           // after enabling them again

#include <QPointer>
#include <QWidget>

class BusyFocus {
public:
    explicit BusyFocus(QWidget* area);

    // The spell starts: takes the focus into the area when one of its
    // controls has it (or had it last, while another window is active).
    // `fallback` takes it back if that control cannot. Nothing while a spell
    // runs, so it may be called on every refresh of a busy area.
    void begin(QWidget* fallback = nullptr);
    // The spell ends: gives the focus back; returns the control that got it,
    // if any. Nothing while no spell runs.
    QWidget* end();
    bool isBusy() const { return m_busy; }

private:
    QWidget* m_area;
    QPointer<QWidget> m_control;
    QPointer<QWidget> m_fallback;
    Qt::FocusPolicy m_areaPolicy = Qt::NoFocus;
    bool m_busy = false;
    bool m_holding = false;
};
