/*
 * Turns version and build texts into lists of numbers and orders releases by them. parse() accepts
 * both texts or neither, so an existing value from it has comparable lists. The original texts are
 * kept beside the numbers, so "1.4" and "1.4.0" compare equal yet print as written.
 */
#include "update/UpdateVersion.h"

#include <algorithm>

namespace {

std::optional<QList<quint64>> dottedNumbers(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QList<quint64> numbers;
    for (const QStringView part : QStringView(text).split(QLatin1Char('.'))) {
        // Eighteen nines stay well below the quint64 limit of about 1.8e19, so the accumulation
        // cannot wrap. An empty part, as in "1..2" or "1.", refuses the whole text.
        if (part.isEmpty() || part.size() > 18)
            return std::nullopt;
        quint64 value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + quint64(c.unicode() - '0');
        }
        numbers.append(value);
    }
    return numbers;
}

std::strong_ordering compareNumbers(const QList<quint64>& a, const QList<quint64>& b)
{
    const qsizetype count = std::max(a.size(), b.size());
    // The first differing position decides, by value rather than by text: "1.10" is above "1.9"
    // because 10 > 9.
    for (qsizetype i = 0; i < count; ++i) {
        const quint64 left = i < a.size() ? a[i] : 0;
        const quint64 right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left <=> right;
    }
    return std::strong_ordering::equal;
}

} // namespace

std::optional<UpdateVersion> UpdateVersion::parse(const QString& version, const QString& build)
{
    const std::optional<QList<quint64>> versionNumbers = dottedNumbers(version);
    const std::optional<QList<quint64>> buildNumbers = dottedNumbers(build);
    if (!versionNumbers || !buildNumbers)
        return std::nullopt;
    UpdateVersion parsed;
    parsed.m_version = version;
    parsed.m_build = build;
    parsed.m_versionNumbers = *versionNumbers;
    parsed.m_buildNumbers = *buildNumbers;
    return parsed;
}

QString UpdateVersion::text() const
{
    return m_version + QStringLiteral(" (") + m_build + QLatin1Char(')');
}

std::strong_ordering operator<=>(const UpdateVersion& a, const UpdateVersion& b)
{
    const std::strong_ordering byVersion = compareNumbers(a.m_versionNumbers, b.m_versionNumbers);
    if (byVersion != 0)
        return byVersion;
    return compareNumbers(a.m_buildNumbers, b.m_buildNumbers);
}
