#pragma once

// Shared JSON reading and writing rules of the configuration files and the
// database's JSON columns:
//  - keys that existed from the start are required (missing, null or a wrong
//    type fails the whole value),
//  - keys added later are read "tolerant": any failure gives the fallback,
//  - optional values that are absent are left out when writing.
// Decoding failures are thrown as JsonDecodeError and caught by the loader.

#include "model/JsonNode.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <stdexcept>

class JsonDecodeError : public std::runtime_error {
public:
    explicit JsonDecodeError(const QString& description)
        : std::runtime_error(description.toStdString()) {}
    QString description() const { return QString::fromStdString(what()); }
};

namespace json {

// Canonical upper-case 36-character UUID text.
QString uuidText(const QUuid& id);
// Accepts exactly the hyphenated 36-character form, in either case.
std::optional<QUuid> parseUuid(const QString& text);

// ISO-8601 internet date-time in UTC with whole seconds ("2026-01-02T03:04:05Z").
QString dateText(const QDateTime& date);
std::optional<QDateTime> parseDate(const QString& text);

// Value decoders; `what` names the value in error texts.
QString toString(const QJsonValue& value, const QString& what);
bool toBool(const QJsonValue& value, const QString& what);
double toDouble(const QJsonValue& value, const QString& what);
qint64 toInteger(const QJsonValue& value, const QString& what);
QUuid toUuid(const QJsonValue& value, const QString& what);
QDateTime toDate(const QJsonValue& value, const QString& what);
QJsonObject toObject(const QJsonValue& value, const QString& what);
QJsonArray toArray(const QJsonValue& value, const QString& what);
QStringList toStringList(const QJsonValue& value, const QString& what);
QSet<QString> toStringSet(const QJsonValue& value, const QString& what);

template <typename Decode>
auto toList(const QJsonValue& value, const QString& what, Decode decode)
{
    using T = decltype(decode(QJsonValue()));
    const QJsonArray array = toArray(value, what);
    QList<T> result;
    result.reserve(array.size());
    for (const QJsonValue& element : array)
        result.append(decode(element));
    return result;
}

JsonNode fromStringList(const QStringList& list);
// Sets are written as arrays; sorted so that the files stay stable between saves.
JsonNode fromStringSet(const QSet<QString>& set);

template <typename T, typename Encode>
JsonNode fromList(const QList<T>& list, Encode encode)
{
    JsonNode array = JsonNode::array();
    for (const T& element : list)
        array.append(encode(element));
    return array;
}

// Reads the members of one JSON object by the rules above.
class ObjectReader {
public:
    ObjectReader(const QJsonValue& value, const QString& typeName);

    const QJsonObject& object() const { return m_object; }
    // Present and not null.
    bool has(const QString& key) const;

    QJsonValue required(const QString& key) const;
    QString requiredString(const QString& key) const { return toString(required(key), path(key)); }
    bool requiredBool(const QString& key) const { return toBool(required(key), path(key)); }
    double requiredDouble(const QString& key) const { return toDouble(required(key), path(key)); }
    qint64 requiredInteger(const QString& key) const { return toInteger(required(key), path(key)); }
    QUuid requiredUuid(const QString& key) const { return toUuid(required(key), path(key)); }
    QDateTime requiredDate(const QString& key) const { return toDate(required(key), path(key)); }

    template <typename Decode>
    auto required(const QString& key, Decode decode) const
    {
        return decode(required(key));
    }

    // Missing or null gives nothing; a present value must decode.
    template <typename Decode>
    auto optional(const QString& key, Decode decode) const
        -> std::optional<decltype(decode(QJsonValue()))>
    {
        if (!has(key))
            return std::nullopt;
        return decode(m_object.value(key));
    }

    // Any failure to read the key gives the fallback.
    template <typename T, typename Decode>
    T tolerant(const QString& key, T fallback, Decode decode) const
    {
        if (!has(key))
            return fallback;
        try {
            return decode(m_object.value(key));
        } catch (const JsonDecodeError&) {
            return fallback;
        }
    }

    QString path(const QString& key) const { return m_typeName + QLatin1Char('.') + key; }

private:
    QJsonObject m_object;
    QString m_typeName;
};

} // namespace json
