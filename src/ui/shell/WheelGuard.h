#pragma once

// The mouse wheel over a form scrolls the form. Value controls (sliders, spin
// boxes, combo boxes) inside a scroll area take the wheel only once they have
// focus; without it the wheel goes on to the scroll area, so one notch never
// changes a value under the pointer. They take focus by click or Tab, never
// by the wheel (Qt::StrongFocus).
//
// The application's style applies it to every widget it polishes.

class QObject;
class QWidget;

// Whether the widget is a value control that the guard looks after.
bool isWheelGuardedControl(const QWidget* widget);
// Gives a value control StrongFocus and the guard; other widgets are left as they are.
void guardWheel(QWidget* widget);
