#pragma once

// The lines a word-wrapping label lays a text out in at a width, each
// without the blanks at its ends: what a test reads to tell whether a
// wrapped text left a word alone on a line.

#include <QFont>
#include <QStringList>
#include <QTextLayout>

inline QStringList wrappedLines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// No line of the text at that width is a single word.
inline bool noWordAlone(const QStringList& lines)
{
    for (const QString& line : lines)
        if (!line.contains(QLatin1Char(' ')))
            return false;
    return true;
}
