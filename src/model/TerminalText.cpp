/*
 * Replaces control characters with visible escapes and prints the result as UTF-8. Both print
 * functions go through sanitized, with the line feeds added afterwards so that they aren't escaped
 * themselves.
 */
#include "model/TerminalText.h"

#include <QByteArray>

namespace terminal {

namespace {

bool isControl(char16_t c)
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7f && c <= 0x9f);
}

} // namespace

QString sanitized(QStringView text)
{
    // Finds the first control character, so text without one is returned unchanged.
    qsizetype first = 0;
    while (first < text.size() && !isControl(text[first].unicode()))
        ++first;
    if (first == text.size())
        return text.toString();

    QString out = text.left(first).toString();
    // Escapes take two or four characters for one, so this leaves some room for growth; longer
    // results still fit by reallocating.
    out.reserve(text.size() + 16);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isControl(c)) {
            out.append(text[i]);
        } else if (c == u'\n') {
            out.append(QLatin1String("\\n"));
        } else if (c == u'\r') {
            out.append(QLatin1String("\\r"));
        } else {
            out.append(QLatin1String("\\x"));
            // Padding keeps two digits: 7 becomes "\x07" and 27 becomes "\x1B".
            out.append(QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0')));
        }
    }
    return out;
}

void printLines(std::FILE* stream, const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes.append(sanitized(line).toUtf8());
        bytes.append('\n');
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void printLine(std::FILE* stream, QStringView line)
{
    printLines(stream, { line.toString() });
}

} // namespace terminal
