#pragma once

// Saving what a view looks like, in each look, as a user would see it:
// build/screenshots/<view>-<state>-<light|dark|midnight>.png. The look is set
// through the model's appearance setting, so the theme root in force applies
// it exactly as in the application.
//
//   for (Look look : allLooks()) {
//       showInLook(fixture.model(), look);
//       saveScreenshot(&window, "main-window", "dashboard", look);
//   }

#include "ui/shell/ThemeColors.h"

#include <QImage>
#include <QString>

class AppViewModel;
class QWidget;

// The folder the screenshots go to.
QString screenshotFolder();

// Sets the model's appearance to the look and lets the views repaint.
void showInLook(AppViewModel& model, Look look);

// Lets the running animations of the widget's window that end by themselves
// (a chip's highlight, a gauge's fill, a fade) end; false when one still
// runs after a generous bound.
bool waitForAnimations(QWidget* widget);

// Renders the widget (shown offscreen if it is not visible) once its
// animations have ended, with pulsing dots at full strength, and saves it;
// returns the image.
QImage saveScreenshot(QWidget* widget, const QString& view, const QString& state, Look look);

// The same in each of the three looks, ending in the light look.
void saveScreenshots(AppViewModel& model, QWidget* widget, const QString& view, const QString& state);

// Lets queued work and repaints run.
void settleEvents(int passes = 5);
