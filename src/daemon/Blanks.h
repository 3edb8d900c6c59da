#pragma once

// Trimming as the daemon's answers are read: blanks are spaces, tabs and the
// other Unicode space separators; line breaks are never blanks.

#include <QString>

namespace daemon_text {

inline bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

inline QString trimmedBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

inline QStringView trimmedBlanks(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// Blanks and line breaks (line feeds, carriage returns, the Unicode line and
// paragraph separators) at both ends.
inline QString trimmedBlanksAndLineBreaks(const QString& text)
{
    return text.trimmed();
}

// The text between the first start marker and the next end marker, with
// blanks and line breaks trimmed; empty when either marker is missing.
inline QStringView sectionOf(QStringView text, QStringView start, QStringView end)
{
    const qsizetype startAt = text.indexOf(start);
    if (startAt < 0)
        return {};
    const qsizetype from = startAt + start.size();
    const qsizetype endAt = text.indexOf(end, from);
    if (endAt < 0)
        return {};
    return text.sliced(from, endAt - from).trimmed();
}

} // namespace daemon_text
