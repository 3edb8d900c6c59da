#pragma once

// Every line we print to standard output or standard error goes through here.
// Much of it carries text from servers (disk names, uptimes, alert messages,
// ssh's error output), and a control character in it would reach the user's
// terminal as a command: set the window title, clear the screen, move the
// cursor back over earlier lines. So each one is shown as a visible escape:
//  - line feed and carriage return as "\n" and "\r" (a line stays one line),
//  - every other C0 character (U+0000 to U+001F), DEL (U+007F) and every C1
//    character (U+0080 to U+009F, such as the one-byte CSI U+009B) as "\xHH"
//    with two upper-case hex digits.
// Tab is kept (it only moves to the next column), and so is every other
// character: the escapes are for reading, not for decoding back.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdio>

namespace terminal {

QString sanitized(QStringView text);

// Writes the line sanitised, in UTF-8, with a line feed, and flushes.
void printLine(std::FILE* stream, QStringView line);
// The same for several lines in one write, so they stay together.
void printLines(std::FILE* stream, const QStringList& lines);

} // namespace terminal
