/*
 * Converts custom commands and their two enums to and from JSON, and hashes them in step with
 * their equality. The enum texts serve for writing and, through a search over the list of values,
 * for reading, so changing a text makes stored commands with the old one unreadable. The threshold
 * value and its operator are independent: either may be set without the other.
 */
#include "model/CustomCommand.h"

#include "model/JsonCoding.h"

#include <cmath>

QString outputFormatText(OutputFormat format)
{
    switch (format) {
    case OutputFormat::text: return QStringLiteral("Text");
    case OutputFormat::numeric: return QStringLiteral("Numeric");
    case OutputFormat::percentage: return QStringLiteral("Percentage");
    case OutputFormat::json: return QStringLiteral("JSON");
    }
    return {};
}

QList<OutputFormat> allOutputFormats()
{
    // outputFormatFromText searches this list, so a new format must be added here as well as to
    // the switch above.
    return { OutputFormat::text, OutputFormat::numeric, OutputFormat::percentage, OutputFormat::json };
}

std::optional<OutputFormat> outputFormatFromText(const QString& text)
{
    // The comparison is exact, so "JSON" is recognised and "json" is not.
    for (OutputFormat format : allOutputFormats())
        if (outputFormatText(format) == text)
            return format;
    return std::nullopt;
}

QString thresholdOperatorText(ThresholdOperator op)
{
    switch (op) {
    case ThresholdOperator::greaterThan: return QStringLiteral(">");
    case ThresholdOperator::lessThan: return QStringLiteral("<");
    case ThresholdOperator::equals: return QStringLiteral("=");
    }
    // Only a value that is none of the enumerators gets here; the empty text it yields matches no
    // operator when read back.
    return {};
}

QList<ThresholdOperator> allThresholdOperators()
{
    return { ThresholdOperator::greaterThan, ThresholdOperator::lessThan, ThresholdOperator::equals };
}

std::optional<ThresholdOperator> thresholdOperatorFromText(const QString& text)
{
    for (ThresholdOperator op : allThresholdOperators())
        if (thresholdOperatorText(op) == text)
            return op;
    return std::nullopt;
}

bool CustomCommand::hasFiniteThreshold() const
{
    // An unset threshold passes, and the order of the test matters: the value may be read only
    // when there is one.
    return !thresholdValue || std::isfinite(*thresholdValue);
}

JsonNode CustomCommand::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("id"), json::uuidText(id));
    node.insert(QStringLiteral("label"), label);
    node.insert(QStringLiteral("command"), command);
    node.insert(QStringLiteral("parseAs"), outputFormatText(parseAs));
    // Unset parts are left out instead of being written as null or 0, since 0 is a threshold in
    // its own right.
    if (thresholdValue)
        node.insert(QStringLiteral("thresholdValue"), *thresholdValue);
    if (thresholdOperator)
        node.insert(QStringLiteral("thresholdOperator"), thresholdOperatorText(*thresholdOperator));
    return node;
}

CustomCommand CustomCommand::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader reader(value, what);
    CustomCommand command;
    command.id = reader.requiredUuid(QStringLiteral("id"));
    command.label = reader.requiredString(QStringLiteral("label"));
    command.command = reader.requiredString(QStringLiteral("command"));
    const QString format = reader.requiredString(QStringLiteral("parseAs"));
    const auto parsed = outputFormatFromText(format);
    // An unknown format is an error here, with no falling back to text, and the message carries
    // the offending value.
    if (!parsed)
        throw JsonDecodeError(QStringLiteral("Cannot initialize OutputFormat from invalid String value %1").arg(format));
    command.parseAs = *parsed;
    // toJson omits the key for a command without a threshold, so its absence is an ordinary case
    // and not an error.
    command.thresholdValue = reader.optional(QStringLiteral("thresholdValue"), [&](const QJsonValue& v) {
        return json::toDouble(v, reader.path(QStringLiteral("thresholdValue")));
    });
    command.thresholdOperator = reader.optional(QStringLiteral("thresholdOperator"), [&](const QJsonValue& v) {
        const QString text = json::toString(v, reader.path(QStringLiteral("thresholdOperator")));
        const auto op = thresholdOperatorFromText(text);
        // The lookup's empty result must not be passed on as it is, because that would make an
        // unknown operator look like one that was never set.
        if (!op)
            throw JsonDecodeError(QStringLiteral("Cannot initialize ThresholdOperator from invalid String value %1").arg(text));
        return *op;
    });
    return command;
}

size_t qHash(const CustomCommand& command, size_t seed)
{
    // Equal commands must hash alike, so the same members count as in operator==. The has_value
    // flag tells an unset threshold from one of 0, which both contribute 0.0, and -1 stands for no
    // operator because the enumerators run from 0 to 2.
    return qHashMulti(seed, command.id, command.label, command.command, int(command.parseAs),
        command.thresholdValue.value_or(0.0), command.thresholdValue.has_value(),
        command.thresholdOperator ? int(*command.thresholdOperator) : -1);
}
