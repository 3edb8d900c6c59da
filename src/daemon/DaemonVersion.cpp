/*
 * Splits two dotted versions into digit pieces, compares them from left to right and turns the
 * result into a standing. Numbers are compared as text throughout, and the pieces are views into
 * the callers' strings.
 */
#include "daemon/DaemonVersion.h"

#include <QList>

namespace {

// A version's pieces without their leading zeros; nothing unless every piece
// is one or more ASCII digits. Kept as digits, so no length overflows.
std::optional<QList<QStringView>> versionPieces(QStringView text)
{
    QList<QStringView> pieces;
    for (QStringView piece : text.split(QLatin1Char('.'))) {
        // Catches an empty text as well as "8." and "8..1", since splitting leaves an empty piece
        // in each.
        if (piece.isEmpty())
            return std::nullopt;
        for (const QChar c : piece)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        qsizetype zeros = 0;
        // The last digit always stays: "08" becomes "8" and "000" becomes "0".
        while (zeros + 1 < piece.size() && piece[zeros] == QLatin1Char('0'))
            ++zeros;
        pieces.append(piece.mid(zeros));
    }
    return pieces;
}

int compareDigits(QStringView a, QStringView b)
{
    // Without leading zeros the longer number is the larger, so "10" beats "9"; at equal length,
    // text order is number order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

std::optional<int> compareDaemonVersions(QStringView a, QStringView b)
{
    const auto left = versionPieces(a);
    const auto right = versionPieces(b);
    if (!left || !right)
        return std::nullopt;
    // Missing pieces count as zero: "8" is "8.0".
    const QStringView zero = u"0";
    // "8.0.1" against "8" compares 8 with 8, 0 with 0, then 1 with 0, and gives 1.
    for (qsizetype i = 0; i < std::max(left->size(), right->size()); ++i) {
        const int order = compareDigits(i < left->size() ? left->at(i) : zero, i < right->size() ? right->at(i) : zero);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

DaemonVersionStanding daemonVersionStanding(QStringView installed, QStringView bundled)
{
    const std::optional<int> order = compareDaemonVersions(installed, bundled);
    if (!order)
        return DaemonVersionStanding::unreadable;
    if (*order < 0)
        return DaemonVersionStanding::older;
    return *order == 0 ? DaemonVersionStanding::same : DaemonVersionStanding::newer;
}
