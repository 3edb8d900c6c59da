#pragma once

// The look of the application's message boxes (updates, the move into
// ~/Applications): one of our symbols in a theme colour instead of the
// platform's bitmap icon, the headline in bold, room for a sentence per
// line, and the default button prominent. The symbol follows later look
// changes while the box is open.

#include "ui/shell/ThemeColors.h"

#include <QString>

class QMessageBox;

// headline is plain text; it is escaped and set in bold.
void applyMessageBoxLook(QMessageBox* box, const QString& symbol, ThemeColor tint, const QString& headline);
