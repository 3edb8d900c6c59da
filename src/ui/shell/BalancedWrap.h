#pragma once

// Wrapping a short sentence into lines of about equal length. Wrapped at the
// widest room it may take, "Keyring locked — unlock it or test the server in
// Edit Server" leaves "Server" alone on its second line; drawn at the
// narrowest width that still needs no more lines, both lines are about half
// the sentence.
//
//   const int width = balancedWrapWidth(error, label->font(), 280);
//   label->setFixedWidth(width);   // with setWordWrap(true)

#include <QFont>
#include <QString>

// Lines that `text` wraps into at `width` pixels (breaking at words, and
// inside a word only when the word alone is wider).
int wrappedLineCount(const QString& text, const QFont& font, int width);

// The narrowest width, at most `width`, at which `text` wraps into no more
// lines than at `width`. A text that fits one line gets its own width.
int balancedWrapWidth(const QString& text, const QFont& font, int width);
