#pragma once

// Texts shown as written. A QLabel, a message box and a tool tip render
// anything that looks like HTML as rich text; a server's output, an ssh or
// sudo message, a daemon's version or a container's name must never turn
// into markup. Every label of the views comes from here; a view that wants
// rich text composes it itself from escaped parts and says so.
//
//   auto* error = plain_text::label(serverError);       // "<h1>x</h1>" stays literal
//   button->setToolTip(plain_text::toolTip(failures));
//   plain_text::setInformativeText(box, daemonMessage);

#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

namespace plain_text {

// A label that shows its text as written.
QLabel* label(const QString& text = QString(), QWidget* parent = nullptr);
// Makes a label (of any class) show its text as written.
void makePlain(QLabel* label);

// A tool tip that shows `text` as written: one that Qt would take for
// markup is escaped into a paragraph of its own.
QString toolTip(const QString& text);

// A button's or check box's text that shows `text` as written: an "&" is
// not taken for a mnemonic.
QString buttonText(const QString& text);

// A message box whose text and informative text show as written.
void makePlain(QMessageBox* box);
// Sets a message box's informative text, shown as written.
void setInformativeText(QMessageBox* box, const QString& text);

} // namespace plain_text
