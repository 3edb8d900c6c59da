#pragma once

// Where the keyboard focus was before a busy spell disabled the controls
// around it, or a sheet took it, so that it can go back there afterwards.
// Qt moves the focus off a control that is disabled and, when a window comes
// back, gives it to the first control of the window: without this the user
// would lose their place and the next Tab would start over at the top.
//
//   m_focusReturn.remember(this, m_test);   // before disabling the form
//   ...
//   m_focusReturn.restore();                 // once the form is enabled again

#include <QPointer>
#include <QWidget>

class FocusReturn {
public:
    // Remembers the control that has the focus in `window` (or had it last
    // while another window was active); `fallback` when none there has it.
    void remember(QWidget* window, QWidget* fallback = nullptr);
    // Gives the focus back to the remembered control, or to the fallback when
    // that one is gone, hidden or disabled; nothing when neither can take it.
    // Returns the control that got it.
    QWidget* restore();
    void forget();
    bool isHolding() const { return bool(m_widget) || bool(m_fallback); }

private:
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_fallback;
};
