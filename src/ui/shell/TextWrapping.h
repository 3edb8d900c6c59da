#pragma once

// Wrapping texts at words, for labels that wrap.
//
// Balanced lines: a short sentence in lines of about equal length. Wrapped at the
// widest room it may take, "Keyring locked — unlock it or test the server in
// Edit Server" leaves "Server" alone on its second line; drawn at the
// narrowest width that still needs no more lines, both lines are about half
// the sentence.
//
//   const int width = balancedWrapWidth(error, label->font(), 280);
//   label->setFixedWidth(width);   // with setWordWrap(true)
//
// Long words: a label wraps only where a line may break (blanks, after a
// hyphen), so one word wider than its room (a server name without a blank
// or a hyphen) widens the label, or is cut. breakLongWords lets such a word
// break between any two of its characters, with zero-width spaces, and
// leaves every other word as it is.

#include <QFont>
#include <QString>

// Lines that `text` wraps into at `width` pixels (breaking at words, and
// inside a word only when the word alone is wider).
int wrappedLineCount(const QString& text, const QFont& font, int width);

// The narrowest width, at most `width`, at which `text` wraps into no more
// lines than at `width`. A text that fits one line gets its own width.
int balancedWrapWidth(const QString& text, const QFont& font, int width);

// `text` with every piece between two line breaks that is wider than `width`
// in `font` made breakable anywhere; a text without such pieces comes back
// unchanged.
QString breakLongWords(const QString& text, const QFont& font, int width);
