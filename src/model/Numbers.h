#pragma once

// Figures printed by servers and written by us are read and formatted in the
// C locale whatever the user's locale, and non-finite values are never numbers.

#include <QString>
#include <QStringView>

#include <optional>

namespace numbers {

// The whole text must be a finite decimal number (an optional sign, digits,
// a fraction and an exponent); "nan", "inf" and trailing garbage give nothing.
std::optional<double> parseDouble(QStringView text);
std::optional<double> parseDouble(QByteArrayView text);
// The whole text must be a decimal integer within the signed 64-bit range.
std::optional<qint64> parseInteger(QStringView text);

// printf-style fixed-point formatting in the C locale ("%.1f" and friends).
QString format(const char* printfFormat, double value);

// Converts only when the value is finite and fits; otherwise gives nothing.
std::optional<qint64> toInteger(double value);

} // namespace numbers
