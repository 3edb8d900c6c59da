#pragma once

// Reading keyboard focus through Qt's own chain: the stops Tab reaches in a
// window, in order, and a name for each to compare and print.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

// The controls Tab stops at under root (visible, enabled, taking Tab), in
// the order of the window's focus chain, starting after root.
inline QList<QWidget*> tabStops(QWidget* root)
{
    QList<QWidget*> stops;
    for (QWidget* widget = root->nextInFocusChain(); widget && widget != root; widget = widget->nextInFocusChain()) {
        if (!root->isAncestorOf(widget))
            continue;
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->isVisible() && widget->isEnabled())
            stops.append(widget);
    }
    return stops;
}

inline QString stopName(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
}

inline QStringList stopNames(const QList<QWidget*>& stops)
{
    QStringList names;
    for (const QWidget* stop : stops)
        names.append(stopName(stop));
    return names;
}

// Presses Tab (or Shift+Tab) where the focus is, and says where it went.
inline QWidget* pressTab(bool backward = false)
{
    QWidget* holder = QApplication::focusWidget();
    if (!holder)
        return nullptr;
    QTest::keyClick(holder, backward ? Qt::Key_Backtab : Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
    return QApplication::focusWidget();
}

// Waits until a shown window is the application's active one (the platform
// reports activation first, the application follows).
inline bool waitActive(QWidget* window)
{
    return QTest::qWaitForWindowActive(window)
        && QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// Shows a window and waits until it is the active one.
inline bool showActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return waitActive(window);
}
