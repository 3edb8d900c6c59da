#include "ui/shell/TextWrapping.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

constexpr int tallEnough = 1 << 20;

QRect wrappedBounds(const QString& text, const QFontMetrics& metrics, int width)
{
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), tallEnough),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

} // namespace

int wrappedLineCount(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    const QRect bounds = wrappedBounds(text, metrics, width);
    return std::max(1, (bounds.height() + metrics.leading()) / metrics.lineSpacing());
}

int balancedWrapWidth(const QString& text, const QFont& font, int width)
{
    width = std::max(1, width);
    const int lines = wrappedLineCount(text, font, width);
    // Fewer lines never come with less room, so the narrowest width that
    // keeps the count is found by halving.
    int low = 1;
    int high = width;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (wrappedLineCount(text, font, middle) <= lines)
            high = middle;
        else
            low = middle + 1;
    }
    // A word wider than any line stays whole and overflows at every width:
    // it gets all the room there is.
    const int widest = wrappedBounds(text, QFontMetrics(font), high).width();
    return std::max(high, std::min(width, widest));
}

QString breakLongWords(const QString& text, const QFont& font, int width)
{
    static const QRegularExpression word(QStringLiteral("\\S+"));
    const QFontMetrics metrics(font);
    QString result;
    qsizetype copied = 0;
    bool broken = false;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (metrics.horizontalAdvance(match.captured()) <= width)
            continue;
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        // Between characters as the user sees them, never inside one.
        const QString longWord = match.captured();
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, longWord);
        qsizetype from = 0;
        for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
            if (from > 0)
                result += QChar(0x200B);
            result += QStringView(longWord).mid(from, to - from);
            from = to;
        }
        copied = match.capturedEnd();
        broken = true;
    }
    if (!broken)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}
