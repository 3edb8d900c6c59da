#include "ui/shell/TextWrapping.h"

#include <QFontMetrics>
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

namespace {

// The segment with a zero-width space between any two of its characters (as
// the user sees them, never inside one).
QString breakableAnywhere(const QString& segment)
{
    QString result;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, segment);
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
        if (from > 0)
            result += QChar(0x200B);
        result += QStringView(segment).mid(from, to - from);
        from = to;
    }
    return result;
}

} // namespace

QString breakLongWords(const QString& text, const QFont& font, int width)
{
    // The pieces between the places where a line may break (blanks, after a
    // hyphen): only a piece wider than the room needs more places.
    const QFontMetrics metrics(font);
    QString result;
    bool broken = false;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    for (qsizetype to = lines.toNextBoundary(); to > 0; to = lines.toNextBoundary()) {
        const QString piece = text.mid(from, to - from);
        if (metrics.horizontalAdvance(piece.trimmed()) > width) {
            result += breakableAnywhere(piece);
            broken = true;
        } else {
            result += piece;
        }
        from = to;
    }
    return broken ? result : text;
}
