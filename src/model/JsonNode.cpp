/*
 * Builds JSON trees in memory and turns them into text or Qt values. A caller starts from array()
 * or object(), fills the node with append() or insert(), then calls toJson() or toJsonValue().
 * Both walk the tree recursively and stop at a non-finite number by throwing JsonEncodeError with
 * an empty path. The enclosing containers catch it on the way up and add their own step, so the
 * caller receives the full path. Text is collected in a buffer local to toJson(), so a failure
 * hands back no partial output.
 */
#include "model/JsonNode.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

QString describeNumber(double value)
{
    // NaN has to be ruled out before the sign test: it compares false with everything and would be
    // worded as "-infinity".
    if (std::isnan(value))
        return QStringLiteral("NaN");
    return value > 0 ? QStringLiteral("infinity") : QStringLiteral("-infinity");
}

} // namespace

// Only the message shows "(top level)"; m_path stays empty, which within() relies on to join the
// first step without a dot.
JsonEncodeError::JsonEncodeError(const QString& path, double value)
    : std::invalid_argument((QStringLiteral("The value of \"%1\" is %2, which is not a number that can be saved.")
                                  .arg(path.isEmpty() ? QStringLiteral("(top level)") : path, describeNumber(value)))
                                .toStdString())
    , m_path(path)
    , m_value(value)
{
}

JsonEncodeError JsonEncodeError::within(const QString& step) const
{
    // An empty path or one that begins with an index is joined directly, other paths with a dot.
    // For example "cpuWarning" within "thresholds" becomes "thresholds.cpuWarning", then
    // "[0].thresholds.cpuWarning"; "[2]" within "ports" becomes "ports[2]". A new error is built
    // so that the message text carries the longer path too.
    if (m_path.isEmpty() || m_path.startsWith(QLatin1Char('[')))
        return JsonEncodeError(step + m_path, m_value);
    return JsonEncodeError(step + QLatin1Char('.') + m_path, m_value);
}

JsonNode JsonNode::array()
{
    JsonNode node;
    node.m_kind = Kind::array;
    return node;
}

JsonNode JsonNode::object()
{
    JsonNode node;
    node.m_kind = Kind::object;
    return node;
}

JsonNode JsonNode::fromJsonValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return JsonNode(value.toBool());
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers below 2^53 in magnitude become integers. From there on a double can no
        // longer tell all neighbouring integers apart, and a value such as 1e300 would not fit the
        // cast, so those stay floating point.
        if (std::trunc(number) == number && std::abs(number) < 9007199254740992.0)
            return JsonNode(static_cast<qint64>(number));
        return JsonNode(number);
    }
    case QJsonValue::String:
        return JsonNode(value.toString());
    case QJsonValue::Array: {
        JsonNode node = array();
        for (const QJsonValue& element : value.toArray())
            node.append(fromJsonValue(element));
        return node;
    }
    case QJsonValue::Object: {
        JsonNode node = object();
        const QJsonObject object = value.toObject();
        // QJsonObject holds its keys sorted, so the members arrive in key order and not in the
        // order of the source text.
        for (auto it = object.begin(); it != object.end(); ++it)
            node.insert(it.key(), fromJsonValue(it.value()));
        return node;
    }
    // Null and undefined both end up as a null node.
    default:
        return JsonNode();
    }
}

JsonNode& JsonNode::append(JsonNode value)
{
    // The assertion vanishes in release builds. There an element appended to another kind would be
    // stored but never written, since the writers go by m_kind.
    Q_ASSERT(m_kind == Kind::array);
    m_elements.append(std::move(value));
    return *this;
}

JsonNode& JsonNode::insert(const QString& key, JsonNode value)
{
    Q_ASSERT(m_kind == Kind::object);
    // The linear search keeps keys unique: inserting a, b and then a again leaves the order a, b
    // with the new value for a. The cost of each insert grows with the number of members.
    for (auto& member : m_members) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    m_members.append({ key, std::move(value) });
    return *this;
}

QJsonValue JsonNode::toJsonValue() const
{
    switch (m_kind) {
    case Kind::null: return QJsonValue(QJsonValue::Null);
    case Kind::boolean: return QJsonValue(m_bool);
    case Kind::integer: return QJsonValue(m_integer);
    case Kind::number:
        if (!std::isfinite(m_number))
            throw JsonEncodeError(QString(), m_number);
        return QJsonValue(m_number);
    case Kind::string: return QJsonValue(m_string);
    case Kind::array: {
        QJsonArray array;
        for (qsizetype i = 0; i < m_elements.size(); ++i) {
            try {
                array.append(m_elements[i].toJsonValue());
            } catch (const JsonEncodeError& error) {
                throw error.within(QStringLiteral("[%1]").arg(i));
            }
        }
        return array;
    }
    case Kind::object: {
        // Insertion order is lost here because QJsonObject sorts its keys; only toJson() preserves
        // it.
        QJsonObject object;
        for (const auto& [key, value] : m_members) {
            try {
                object.insert(key, value.toJsonValue());
            } catch (const JsonEncodeError& error) {
                throw error.within(key);
            }
        }
        return object;
    }
    }
    return QJsonValue();
}

QByteArray JsonNode::toJson(const WriteOptions& options) const
{
    QByteArray out;
    write(out, options, 0);
    // Pretty output ends with a newline, compact output does not.
    if (options.pretty)
        out.append('\n');
    return out;
}

namespace {

void writeString(QByteArray& out, const QString& text, bool escapeSlashes)
{
    // Works on the UTF-8 bytes: only ASCII needs escaping, and the bytes of
    // multi-byte sequences are copied as they are.
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char byte : utf8) {
        // Plain char may be signed. Without the cast, bytes of multi-byte sequences could be
        // negative and fall under the control character test below.
        const auto c = static_cast<unsigned char>(byte);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '/':
            out.append(escapeSlashes ? "\\/" : "/");
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
                out.append(buffer);
            } else {
                out.append(byte);
            }
        }
    }
    out.append('"');
}

void indent(QByteArray& out, int depth)
{
    out.append(QByteArray(depth * 2, ' '));
}

} // namespace

void JsonNode::write(QByteArray& out, const WriteOptions& options, int depth) const
{
    switch (m_kind) {
    case Kind::null:
        out.append("null");
        return;
    case Kind::boolean:
        out.append(m_bool ? "true" : "false");
        return;
    case Kind::integer:
        out.append(QByteArray::number(m_integer));
        return;
    case Kind::number: {
        if (!std::isfinite(m_number))
            throw JsonEncodeError(QString(), m_number);
        char buffer[64];
        // This overload gives the shortest text that reads back as the same double, and ignores
        // the locale. It writes no terminator, so the length comes from result.ptr.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, m_number);
        out.append(buffer, int(result.ptr - buffer));
        return;
    }
    case Kind::string:
        writeString(out, m_string, options.escapeSlashes);
        return;
    case Kind::array: {
        // Empty containers stay on one line even in pretty mode.
        if (m_elements.isEmpty()) {
            out.append("[]");
            return;
        }
        out.append('[');
        for (qsizetype i = 0; i < m_elements.size(); ++i) {
            if (i > 0)
                out.append(',');
            if (options.pretty) {
                out.append('\n');
                indent(out, depth + 1);
            }
            try {
                m_elements[i].write(out, options, depth + 1);
            } catch (const JsonEncodeError& error) {
                throw error.within(QStringLiteral("[%1]").arg(i));
            }
        }
        if (options.pretty) {
            out.append('\n');
            indent(out, depth);
        }
        out.append(']');
        return;
    }
    case Kind::object: {
        if (m_members.isEmpty()) {
            out.append("{}");
            return;
        }
        // Sorting pointers leaves the node itself unchanged and avoids copying whole subtrees.
        QList<const std::pair<QString, JsonNode>*> order;
        for (const auto& member : m_members)
            order.append(&member);
        // QString compares by UTF-16 code unit, so "B" sorts before "a".
        if (options.sortKeys)
            std::stable_sort(order.begin(), order.end(), [](auto a, auto b) { return a->first < b->first; });
        out.append('{');
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (i > 0)
                out.append(',');
            if (options.pretty) {
                out.append('\n');
                indent(out, depth + 1);
            }
            writeString(out, order[i]->first, options.escapeSlashes);
            out.append(options.pretty ? " : " : ":");
            try {
                order[i]->second.write(out, options, depth + 1);
            } catch (const JsonEncodeError& error) {
                throw error.within(order[i]->first);
            }
        }
        if (options.pretty) {
            out.append('\n');
            indent(out, depth);
        }
        out.append('}');
        return;
    }
    }
}
