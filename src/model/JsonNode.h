#pragma once

// A JSON value that keeps the insertion order of object members, so that the
// files we write list each type's fields in declaration order. Reading goes
// through QJsonDocument; writing goes through this. A number that JSON cannot
// hold (NaN, an infinity) is refused with JsonEncodeError: written as null it
// would make the whole file unreadable at the next start.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>

class JsonEncodeError : public std::invalid_argument {
public:
    // `path` names the value, such as "[0].thresholds.cpuWarning".
    JsonEncodeError(const QString& path, double value);
    QString description() const { return QString::fromStdString(what()); }
    const QString& path() const { return m_path; }
    double value() const { return m_value; }
    // The same error seen from the container: `step` is a member name or "[i]".
    JsonEncodeError within(const QString& step) const;

private:
    QString m_path;
    double m_value;
};

class JsonNode {
public:
    enum class Kind { null, boolean, integer, number, string, array, object };
    struct WriteOptions {
        bool pretty = true;
        bool sortKeys = false;
        bool escapeSlashes = false; // writes "/" as "\/"
    };

    JsonNode() = default;
    JsonNode(std::nullptr_t) {}
    JsonNode(bool value) : m_kind(Kind::boolean), m_bool(value) {}
    JsonNode(int value) : m_kind(Kind::integer), m_integer(value) {}
    JsonNode(qint64 value) : m_kind(Kind::integer), m_integer(value) {}
    JsonNode(double value) : m_kind(Kind::number), m_number(value) {}
    JsonNode(const QString& value) : m_kind(Kind::string), m_string(value) {}
    JsonNode(const char* value) : m_kind(Kind::string), m_string(QString::fromUtf8(value)) {}

    static JsonNode array();
    static JsonNode object();
    static JsonNode fromJsonValue(const QJsonValue& value);

    Kind kind() const { return m_kind; }

    // Arrays.
    JsonNode& append(JsonNode value);
    // Objects: appends a member, or replaces the value of an existing one in place.
    JsonNode& insert(const QString& key, JsonNode value);
    const QList<std::pair<QString, JsonNode>>& members() const { return m_members; }
    const QList<JsonNode>& elements() const { return m_elements; }

    // Both throw JsonEncodeError for a number that is not finite.
    QJsonValue toJsonValue() const;
    QByteArray toJson(const WriteOptions& options) const;
    QByteArray toJson() const { return toJson(WriteOptions {}); }
    QByteArray toCompactJson() const { return toJson(WriteOptions { false, false, false }); }

private:
    void write(QByteArray& out, const WriteOptions& options, int depth) const;

    Kind m_kind = Kind::null;
    bool m_bool = false;
    qint64 m_integer = 0;
    double m_number = 0;
    QString m_string;
    QList<JsonNode> m_elements;
    QList<std::pair<QString, JsonNode>> m_members;
};
