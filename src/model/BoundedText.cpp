/*
 * Cuts text to a bound in UTF-16 units, with boundedText relying on boundedView for the cut, so
 * both follow one rule.
 */
#include "model/BoundedText.h"

#include <algorithm>

QStringView boundedView(QStringView text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    // A negative bound counts as 0 and gives an empty view.
    qsizetype length = std::max<qsizetype>(maxLength, 0);
    // With a bound of 3 and a pair in units 2 and 3, the unit at index 2 is a high surrogate, so 2
    // units are kept.
    if (length > 0 && text[length - 1].isHighSurrogate())
        --length;
    return text.first(length);
}

QString boundedText(QString text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    return boundedView(text, maxLength).toString();
}
