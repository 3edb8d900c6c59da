/*
 * Checks, repairs and converts a set of alert levels and timings. The finite check and the repair
 * both walk one table of member pointers, so a new level has to be added there as well as in
 * toJson and fromJson. toJson writes the levels without testing them, which leaves that check to
 * its callers.
 */
#include "model/AlertThresholds.h"

#include "model/JsonCoding.h"

#include <cmath>

namespace {

// The six percent levels, in declaration order.
constexpr double AlertThresholds::*levels[] = { &AlertThresholds::cpuWarning, &AlertThresholds::cpuCritical,
    &AlertThresholds::memoryWarning, &AlertThresholds::memoryCritical, &AlertThresholds::diskWarning,
    &AlertThresholds::diskCritical };

} // namespace

bool AlertThresholds::hasFiniteLevels() const
{
    for (double AlertThresholds::*level : levels)
        if (!std::isfinite(this->*level))
            return false;
    return true;
}

AlertThresholds AlertThresholds::withFiniteLevelsFrom(const AlertThresholds& current) const
{
    AlertThresholds result = *this;
    // Only infinite or NaN levels are replaced: with cpuWarning NaN and cpuCritical 85, the result
    // has the current cpuWarning and keeps 85. A level that isn't finite in current either stays
    // that way.
    for (double AlertThresholds::*level : levels)
        if (!std::isfinite(result.*level))
            result.*level = current.*level;
    return result;
}

JsonNode AlertThresholds::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("cpuWarning"), cpuWarning);
    node.insert(QStringLiteral("cpuCritical"), cpuCritical);
    node.insert(QStringLiteral("memoryWarning"), memoryWarning);
    node.insert(QStringLiteral("memoryCritical"), memoryCritical);
    node.insert(QStringLiteral("diskWarning"), diskWarning);
    node.insert(QStringLiteral("diskCritical"), diskCritical);
    node.insert(QStringLiteral("warmupSeconds"), warmupSeconds);
    node.insert(QStringLiteral("recoverySeconds"), recoverySeconds);
    return node;
}

AlertThresholds AlertThresholds::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader reader(value, what);
    AlertThresholds t;
    // The six levels are read without a fallback value, unlike the two timings below.
    t.cpuWarning = reader.requiredDouble(QStringLiteral("cpuWarning"));
    t.cpuCritical = reader.requiredDouble(QStringLiteral("cpuCritical"));
    t.memoryWarning = reader.requiredDouble(QStringLiteral("memoryWarning"));
    t.memoryCritical = reader.requiredDouble(QStringLiteral("memoryCritical"));
    t.diskWarning = reader.requiredDouble(QStringLiteral("diskWarning"));
    t.diskCritical = reader.requiredDouble(QStringLiteral("diskCritical"));
    const auto integer = [&](const char* key) {
        // The inner function runs after this outer call has returned, so it copies the key
        // pointer; the string literal behind it lives on. The reader is held by reference and
        // outlasts both uses.
        return [&reader, key](const QJsonValue& v) { return json::toInteger(v, reader.path(QLatin1String(key))); };
    };
    // The fallback of 20 repeats the member initialisers in the header, so the two places need to
    // change together.
    t.warmupSeconds = reader.tolerant(QStringLiteral("warmupSeconds"), qint64(20), integer("warmupSeconds"));
    t.recoverySeconds = reader.tolerant(QStringLiteral("recoverySeconds"), qint64(20), integer("recoverySeconds"));
    return t;
}
