#pragma once

// Whole numbers as the collector daemon's answers and the store's own
// cursor texts carry them: an optional "+" or "-" followed by one or more
// decimal digits and nothing else, within the signed 64-bit range. Stricter
// than numbers::parseInteger, which lets "+-5" through.

#include <QStringView>

#include <limits>
#include <optional>

namespace numbers {

inline std::optional<qint64> wholeNumber(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated negatively, so that the smallest value fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

} // namespace numbers
