#pragma once

// A button that shows or hides a part of its view (the editor's "Advanced",
// an activity log) as a screen reader should hear it: a button that is
// expandable, and expanded or collapsed. Qt's AT-SPI bridge passes on no
// change of those states, so a change is also said where the bridge does
// pass it: while the disclosure has the focus, its description is its new
// state ("expanded", "collapsed") until the focus leaves it.
//
// The button's look (an arrow, a checked look) stays the caller's; it tells
// the button its state, and the button says it:
//
//   auto* toggle = new DisclosureButton(QStringLiteral("Log"));
//   connect(toggle, &QToolButton::clicked, this, [=] { toggle->setExpanded(!toggle->isExpanded()); ... });
//
// Painted rows that disclose (a container's charts) use the same two
// functions of `disclosure`.

#include "ui/shell/AccessibleElement.h"

#include <QToolButton>

namespace disclosure {

// "expanded" or "collapsed".
QString stateText(bool expanded);
// Expandable, and expanded or collapsed.
void addStates(QAccessible::State& state, bool expanded);
// The state of `widget` changed: the state change, and the new state as the
// description while it has the focus.
void stateChanged(QWidget* widget, bool expanded);

} // namespace disclosure

class DisclosureButton : public QToolButton, public AccessibleElement {
    Q_OBJECT

public:
    // `title` is the button's text and its name.
    explicit DisclosureButton(const QString& title, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void addAccessibleStates(QAccessible::State& state) const override;
    QString accessibleActionName() const override;
    void doAccessibleAction() override { click(); }

private:
    bool m_expanded = false;
};
