#pragma once

// A JSON value that keeps the insertion order of object members, so that the
// files we write list each type's fields in declaration order. Reading goes
// through QJsonDocument; writing goes through this.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <variant>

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
