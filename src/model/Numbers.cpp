/*
 * Parses and formats numbers independently of the user's locale. The parsers accept a text only if
 * all of it is consumed and the result is in range, and give nothing otherwise.
 */
#include "model/Numbers.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <locale.h>
#include <cmath>
#include <cstdio>

namespace numbers {

std::optional<double> parseDouble(QByteArrayView text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin == end)
        return std::nullopt;
    if (*begin == '+') {
        // from_chars does not accept a leading plus, so it is skipped here. The check for a
        // following minus keeps "+-5" from being read as -5.
        ++begin;
        if (begin == end || *begin == '-')
            return std::nullopt;
    }
    // Only plain decimal forms; from_chars would also take "nan" and "inf".
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    }
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // Comparing with end rejects texts that pass the character filter but are not one number, such
    // as "1-2" or "1.5e".
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> parseDouble(QStringView text)
{
    // The temporary byte array lives until the call returns, so the view into it stays valid.
    return parseDouble(QByteArrayView(text.toLatin1()));
}

std::optional<qint64> parseInteger(QStringView text)
{
    QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return std::nullopt;
    qint64 value = 0;
    const auto result = std::from_chars(begin, end, value, 10);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

QString format(const char* printfFormat, double value)
{
    // The C library's own formatting (ties to even, like every printf), with
    // the C locale for this thread only.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // The previous locale is restored before either return, so the switch does not outlast this
    // call.
    const locale_t previous = uselocale(cLocale);
    char buffer[512];
    const int length = std::snprintf(buffer, sizeof buffer, printfFormat, value);
    uselocale(previous);
    if (length < 0)
        return {};
    // snprintf reports the length the full text would need, so it is capped at the 511 characters
    // that fit.
    return QString::fromLatin1(buffer, std::min<int>(length, int(sizeof buffer) - 1));
}

std::optional<qint64> toInteger(double value)
{
    // The upper bound is excluded because 2^63 is one too large, while -2^63 still fits.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        return std::nullopt;
    // The fraction is cut off towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<qint64>(value);
}

} // namespace numbers
