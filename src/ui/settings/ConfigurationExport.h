#pragma once

// The configuration export: one JSON object with "exportedAt", "appVersion",
// "servers" and, with the metrics option, "groups" and "metrics" (each
// server's full-detail samples of the last seven days, keyed by its
// upper-case id). Every SSH key path reads "<redacted>"; host names, users
// and custom commands (with their outputs in the samples) are included.
//
// The embedded arrays are printed with two blanks of indentation and sorted
// keys; the members around them are written by hand in a fixed order, with
// no line feed after the closing brace. The file is streamed server by
// server (the samples of one server are encoded on a worker thread and
// appended), so the whole text is never held in memory.

#include "model/JsonNode.h"
#include "model/Server.h"
#include "model/ServerGroup.h"
#include "model/ServerStats.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QList>

#include <functional>
#include <optional>

struct ConfigurationExport {
    QList<Server> servers;    // the chosen ones, in the model's order
    QList<ServerGroup> groups; // every group
    bool includeMetrics = false;
    QString appVersion;
    QDateTime startedAt;       // "exportedAt"; the metrics window ends 7 days later than it starts
};

// The stored full-detail samples of a server between two times, oldest first.
using ExportSampleSource = std::function<QFuture<QList<ServerStats>>(QUuid, QDateTime, QDateTime)>;
// The present time, read as each server's query starts.
using ExportClock = std::function<QDateTime()>;

// The server with every SSH key path (its own and its jump host's) replaced.
Server redactedForExport(Server server);
// "tarnel-export-<unix seconds>.json".
QString configurationExportFileName(qint64 unixTime);

// An array as the export's JSON writer prints it: two blanks per level,
// sorted keys, no line feed after the closing bracket. Throws JsonEncodeError.
QByteArray exportArrayText(const JsonNode& array);
// One server's samples as such an array. Throws JsonEncodeError.
QByteArray exportSamplesText(const QList<ServerStats>& samples);

// Writes the export to `path`. Nothing, or the reason it failed:
// "Failed to encode servers", or the file's error. A server whose samples
// cannot be read or encoded gets no "metrics" member.
QCoro::Task<std::optional<QString>> writeConfigurationExport(ConfigurationExport content, ExportSampleSource source,
    ExportClock now, QString path);
