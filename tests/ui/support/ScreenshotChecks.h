#pragma once

// What every screenshot state is checked for, as a user would meet it:
//   - no visible label is clipped: its text fits its width, unless the label
//     elides by design;
//   - every visible, enabled label's text reads against its background at
//     4.5:1, or 3:1 for large text (24 px, or 18.7 px bold) — measured on the
//     rendered pixels: the background is the area's most common colour, the
//     text the pixel that differs from it most;
//   - neighbouring buttons (push and tool buttons) keep a gap of at least
//     `minimumButtonGap` pixels: faces that touch read as one control.
//
// saveScreenshot runs them all and hands each finding to the handler that the
// test main installs (a test failure); without a handler nothing is checked.

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// WCAG 2.1 contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// The contrast of the text in an area of an image against the area's background.
double measuredContrast(const QImage& image, const QRect& area);

// Labels under `root` whose text is wider than their room.
QStringList clippedLabels(const QWidget* root);
// Labels under `root` whose text in `shot` (a grab of root) reads below the bar.
QStringList lowContrastLabels(const QWidget* root, const QImage& shot);
constexpr int minimumButtonGap = 4;
// Pairs of buttons under `root` closer to each other than the gap.
QStringList crowdedButtons(const QWidget* root);

void setScreenshotFindingHandler(std::function<void(const QString&)> handler);
// Runs the checks on a grab of root; `context` names the screenshot.
void checkScreenshot(const QWidget* root, const QImage& shot, const QString& context);
