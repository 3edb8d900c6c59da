#pragma once

class QColor;
class QLabel;

// Draws a label's text in `color`, whatever the theme's window text is.
void setLabelColor(QLabel* label, const QColor& color);
