#pragma once

#include "model/JsonNode.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

enum class OutputFormat { text, numeric, percentage, json };
enum class ThresholdOperator { greaterThan, lessThan, equals };

QString outputFormatText(OutputFormat format);      // "Text", "Numeric", "Percentage", "JSON"
std::optional<OutputFormat> outputFormatFromText(const QString& text);
QList<OutputFormat> allOutputFormats();

QString thresholdOperatorText(ThresholdOperator op); // ">", "<", "="
std::optional<ThresholdOperator> thresholdOperatorFromText(const QString& text);
QList<ThresholdOperator> allThresholdOperators();

// A shell command that the collector runs on the server at every poll.
struct CustomCommand {
    QUuid id;
    QString label;
    QString command;
    OutputFormat parseAs = OutputFormat::text;
    std::optional<double> thresholdValue;
    std::optional<ThresholdOperator> thresholdOperator;

    bool operator==(const CustomCommand&) const = default;

    // No threshold, or a finite one: the only kinds the files hold.
    bool hasFiniteThreshold() const;

    JsonNode toJson() const;
    static CustomCommand fromJson(const QJsonValue& value, const QString& what = QStringLiteral("CustomCommand"));
};

size_t qHash(const CustomCommand& command, size_t seed = 0);
