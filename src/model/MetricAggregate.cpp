/*
 * Writes one aggregate as a JSON object and reads it back, throwing JsonDecodeError if a key is
 * missing or mistyped.
 */
#include "model/MetricAggregate.h"

#include "model/JsonCoding.h"

JsonNode MetricAggregate::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("average"), average);
    node.insert(QStringLiteral("low"), low);
    node.insert(QStringLiteral("high"), high);
    node.insert(QStringLiteral("count"), count);
    return node;
}

MetricAggregate MetricAggregate::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader reader(value, what);
    // Values are assigned by position, so this order must match the field declarations; swapped
    // doubles would still compile.
    return { reader.requiredDouble(QStringLiteral("average")), reader.requiredDouble(QStringLiteral("low")),
        reader.requiredDouble(QStringLiteral("high")), reader.requiredInteger(QStringLiteral("count")) };
}
