#pragma once

#include "ui/shell/ThemeColors.h"

class QColor;
class QLabel;
class QWidget;

// Draws a label's text in `color` while it is enabled, whatever the theme's
// window text is; disabled, it takes the palette's disabled text.
void setLabelColor(QLabel* label, const QColor& color);

// Draws a widget's text in the current look's text colour of `name` while it
// is enabled, and dimmed with its form when disabled (disabledTextColor).
void setThemeTextColor(QWidget* widget, ThemeColor name);
