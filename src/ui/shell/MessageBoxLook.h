#pragma once

// The look of the application's message boxes (updates, the move into
// ~/Applications, the daemon's confirmations): one of our symbols in a theme colour instead of the
// platform's bitmap icon, the headline in bold, room for a sentence per
// line, and the default button prominent. The symbol follows later look
// changes while the box is open.

#include "ui/shell/ThemeColors.h"

#include <QString>

class QMessageBox;

// headline is plain text; it is escaped and set in bold.
void applyMessageBoxLook(QMessageBox* box, const QString& symbol, ThemeColor tint, const QString& headline);

// The same look for a box whose text is already set and stays plain text
// (it may carry a server's words): the text label's font is made bold
// instead, and a word too long for the box breaks anywhere. Call after the
// buttons are added.
void applyPlainMessageBoxLook(QMessageBox* box, const QString& symbol, ThemeColor tint);
