/*
 * Creates alerts and converts them to and from JSON, with severity and category stored as words.
 * Each enum has one function that gives the word and one that lists the values; parsing tries the
 * listed values until the word matches, so the two directions share a single spelling.
 * MonitorAlert::fromJson() requires every key and throws JsonDecodeError for an unknown word.
 */
#include "model/MonitorAlert.h"

#include "model/JsonCoding.h"

QList<AlertSeverity> allAlertSeverities()
{
    // Parsing searches this list, so a severity missing from it could be written but not read
    // back.
    return { AlertSeverity::warning, AlertSeverity::critical };
}

QString alertSeverityText(AlertSeverity severity)
{
    // Everything other than critical is written as "warning", so a new severity needs its own case
    // here.
    return severity == AlertSeverity::critical ? QStringLiteral("critical") : QStringLiteral("warning");
}

std::optional<AlertSeverity> alertSeverityFromText(const QString& text)
{
    // The match is exact and case-sensitive: "critical" is found, "Critical" gives nothing.
    for (AlertSeverity severity : allAlertSeverities())
        if (alertSeverityText(severity) == text)
            return severity;
    return std::nullopt;
}

QList<AlertCategory> allAlertCategories()
{
    // As with severities, a category must be listed here as well as in alertCategoryText() to
    // survive saving and loading.
    return { AlertCategory::cpu, AlertCategory::memory, AlertCategory::disk, AlertCategory::docker,
        AlertCategory::connectivity, AlertCategory::custom };
}

QString alertCategoryText(AlertCategory category)
{
    switch (category) {
    case AlertCategory::cpu: return QStringLiteral("cpu");
    case AlertCategory::memory: return QStringLiteral("memory");
    case AlertCategory::disk: return QStringLiteral("disk");
    case AlertCategory::docker: return QStringLiteral("docker");
    case AlertCategory::connectivity: return QStringLiteral("connectivity");
    case AlertCategory::custom: return QStringLiteral("custom");
    }
    // Reached only for a value outside the declared categories.
    return {};
}

std::optional<AlertCategory> alertCategoryFromText(const QString& text)
{
    for (AlertCategory category : allAlertCategories())
        if (alertCategoryText(category) == text)
            return category;
    return std::nullopt;
}

MonitorAlert MonitorAlert::raise(const QUuid& serverId, const QString& serverName, AlertSeverity severity,
    AlertCategory category, const QString& message, const QDateTime& now)
{
    // The fields are filled by position in declaration order. The time comes from the caller,
    // while the id is random and differs on each call.
    return { QUuid::createUuid(), serverId, serverName, now, severity, category, message, false };
}

JsonNode MonitorAlert::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("id"), json::uuidText(id));
    node.insert(QStringLiteral("serverId"), json::uuidText(serverId));
    node.insert(QStringLiteral("serverName"), serverName);
    // dateText() keeps whole seconds, so a timestamp with milliseconds does not come back
    // identical.
    node.insert(QStringLiteral("timestamp"), json::dateText(timestamp));
    node.insert(QStringLiteral("severity"), alertSeverityText(severity));
    node.insert(QStringLiteral("category"), alertCategoryText(category));
    node.insert(QStringLiteral("message"), message);
    node.insert(QStringLiteral("isRead"), isRead);
    return node;
}

MonitorAlert MonitorAlert::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    MonitorAlert alert;
    alert.id = r.requiredUuid(QStringLiteral("id"));
    alert.serverId = r.requiredUuid(QStringLiteral("serverId"));
    alert.serverName = r.requiredString(QStringLiteral("serverName"));
    alert.timestamp = r.requiredDate(QStringLiteral("timestamp"));
    const QString severity = r.requiredString(QStringLiteral("severity"));
    const auto parsedSeverity = alertSeverityFromText(severity);
    // An unknown word fails the whole alert; the default severity of the struct is not used in its
    // place.
    if (!parsedSeverity)
        throw JsonDecodeError(QStringLiteral("Cannot initialize AlertSeverity from invalid String value %1").arg(severity));
    alert.severity = *parsedSeverity;
    const QString category = r.requiredString(QStringLiteral("category"));
    const auto parsedCategory = alertCategoryFromText(category);
    if (!parsedCategory)
        throw JsonDecodeError(QStringLiteral("Cannot initialize AlertCategory from invalid String value %1").arg(category));
    alert.category = *parsedCategory;
    alert.message = r.requiredString(QStringLiteral("message"));
    alert.isRead = r.requiredBool(QStringLiteral("isRead"));
    return alert;
}
