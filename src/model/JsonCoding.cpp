/*
 * Converts JSON values to typed values and back, strictly: a value of the wrong type raises
 * JsonDecodeError instead of becoming Qt's silent default. The parse functions report bad text as
 * an empty optional, which toUuid and toDate turn into exceptions naming the place. ObjectReader
 * applies the same strictness to the keys of one object, and the text functions write forms that
 * the parse functions accept.
 */
#include "model/JsonCoding.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace json {

namespace {

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: return QStringLiteral("nothing");
    }
    return QStringLiteral("an unknown value");
}

// Never returns, so callers use the value right after their check without an else branch. The
// three texts are filled in by one arg call, so a "%1" inside a key is not substituted again.
[[noreturn]] void mismatch(const QJsonValue& value, const QString& what, const char* expected)
{
    throw JsonDecodeError(QStringLiteral("Expected %1 for \"%2\" but found %3.")
                              .arg(QLatin1String(expected), what, typeName(value)));
}

} // namespace

// Upper case is part of the format: DeploymentEvent::id embeds this text, so another case would
// change every event id.
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text)
{
    // The 8-4-4-4-12 form is checked by hand because QUuid::fromString also takes text in braces.
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        // toLatin1 gives 0 for characters outside Latin-1, which is no hex digit; the second test
        // limits the rest to ASCII.
        if (hyphenPlace ? c != QLatin1Char('-') : !isxdigit(c.toLatin1()) || c.unicode() > 127)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString dateText(const QDateTime& date)
{
    // Converted first so that the literal "Z" is true. Fractions of a second are dropped:
    // 12:00:00.900 is written as 12:00:00Z.
    const QDateTime utc = date.toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseDate(const QString& text)
{
    // RFC 3339: a date, "T", a time and a zone designator ("Z" or an offset).
    static const QRegularExpression form(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}[Tt]\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?([Zz]|[+-]\\d{2}:?\\d{2})$"));
    // Qt's ISO parser would read a text without a zone as local time, so the pattern insists on
    // one.
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern allows a lower-case "t" and "z"; upper case brings them to the standard form.
    QString normalised = text.toUpper();
    QDateTime parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    // The pattern checks only the shape, so month 13 gets this far and is refused here.
    if (!parsed.isValid())
        return std::nullopt;
    // "2024-05-01T12:00:00+02:00" comes back as 10:00 UTC.
    return parsed.toUTC();
}

QString toString(const QJsonValue& value, const QString& what)
{
    if (!value.isString())
        mismatch(value, what, "a string");
    return value.toString();
}

bool toBool(const QJsonValue& value, const QString& what)
{
    if (!value.isBool())
        mismatch(value, what, "a boolean");
    return value.toBool();
}

double toDouble(const QJsonValue& value, const QString& what)
{
    if (!value.isDouble())
        mismatch(value, what, "a number");
    const double number = value.toDouble();
    if (!std::isfinite(number))
        mismatch(value, what, "a finite number");
    return number;
}

// Accepts a number by its value, not its spelling: 7.0 passes and 7.5 throws. The range check
// comes before the cast to qint64, which is undefined for a double that does not fit.
qint64 toInteger(const QJsonValue& value, const QString& what)
{
    if (!value.isDouble())
        mismatch(value, what, "an integer");
    const double number = value.toDouble();
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(number) || number != std::trunc(number) || number < -9223372036854775808.0
        || number >= 9223372036854775808.0)
        mismatch(value, what, "an integer");
    // Integers beyond 2^53 lose precision in a double; take the exact value.
    return value.toInteger(static_cast<qint64>(number));
}

QUuid toUuid(const QJsonValue& value, const QString& what)
{
    const QString text = toString(value, what);
    const std::optional<QUuid> id = parseUuid(text);
    if (!id)
        throw JsonDecodeError(QStringLiteral("Attempted to decode UUID from invalid UUID string \"%1\" at \"%2\".").arg(text, what));
    return *id;
}

QDateTime toDate(const QJsonValue& value, const QString& what)
{
    const QString text = toString(value, what);
    const std::optional<QDateTime> date = parseDate(text);
    if (!date)
        throw JsonDecodeError(QStringLiteral("Expected date string to be ISO8601-formatted at \"%1\".").arg(what));
    return *date;
}

QJsonObject toObject(const QJsonValue& value, const QString& what)
{
    if (!value.isObject())
        mismatch(value, what, "an object");
    return value.toObject();
}

QJsonArray toArray(const QJsonValue& value, const QString& what)
{
    if (!value.isArray())
        mismatch(value, what, "an array");
    return value.toArray();
}

QStringList toStringList(const QJsonValue& value, const QString& what)
{
    // A bad element is reported under the list's own name, without its index.
    return toList(value, what, [&](const QJsonValue& element) { return toString(element, what); });
}

QSet<QString> toStringSet(const QJsonValue& value, const QString& what)
{
    const QStringList list = toStringList(value, what);
    // Duplicates collapse silently and the order is lost.
    return QSet<QString>(list.begin(), list.end());
}

JsonNode fromStringList(const QStringList& list)
{
    return fromList(list, [](const QString& text) { return JsonNode(text); });
}

JsonNode fromStringSet(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    // QSet iterates in no fixed order; sorting gives equal sets the same JSON.
    std::sort(list.begin(), list.end());
    return fromStringList(list);
}

// The type name serves as the place in the error when the value is no object.
ObjectReader::ObjectReader(const QJsonValue& value, const QString& typeName)
    : m_typeName(typeName)
{
    if (!value.isObject())
        mismatch(value, typeName, "an object");
    m_object = value.toObject();
}

// An explicit null counts as absent here, just like a missing key.
bool ObjectReader::has(const QString& key) const
{
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

QJsonValue ObjectReader::required(const QString& key) const
{
    // A missing key reads as Undefined, which is told apart from null so that each gets its own
    // message. Values such as false, 0 or an empty string are returned; their type is not checked
    // here.
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined())
        throw JsonDecodeError(QStringLiteral("No value associated with key \"%1\".").arg(path(key)));
    if (value.isNull())
        throw JsonDecodeError(QStringLiteral("Expected a value for \"%1\" but found null instead.").arg(path(key)));
    return value;
}

} // namespace json
