/*
 * Streams the configuration export to disk as hand-joined JSON: the head and the servers array
 * first, then, with the metrics option, the groups and one member per server. The coroutine awaits
 * a server's query, then the worker task that encodes and appends its samples, before it turns to
 * the next server, so the shared sink has one user at a time. A member after the head brings its
 * own leading comma, which lets one be left out without breaking the text around it. A failed
 * write ends the export with the file's error.
 */
#include "ui/settings/ConfigurationExport.h"

#include "model/JsonCoding.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent>

#include <memory>

namespace {

const JsonNode::WriteOptions exportWriter { true, true, false };

QByteArray printed(const JsonNode& node)
{
    QByteArray text = node.toJson(exportWriter);
    // The embedded text must end at its last bracket, since the caller goes on with a comma or a
    // line feed of its own.
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}

AuthMethod redacted(const AuthMethod& method)
{
    return method.kind == AuthMethod::Kind::sshKey ? AuthMethod::sshKey(QStringLiteral("<redacted>")) : method;
}

// The file, written from one worker task at a time.
struct Sink {
    QFile file;
    // Stays set once a write falls short, so no later text is put after a gap.
    bool failed = false;

    bool write(const QByteArray& bytes)
    {
        // QFile::write returns -1 on an error and may accept fewer bytes than given; both differ
        // from the size.
        if (!failed && file.write(bytes) != bytes.size())
            failed = true;
        return !failed;
    }
};

enum class MemberOutcome { written, skipped, writeFailed };

// One server's "metrics" member, opening the "metrics" object before the first.
MemberOutcome appendMember(Sink* sink, const QList<ServerStats>& samples, const QString& id, bool first)
{
    QByteArray text;
    try {
        // Encoded before the first write: samples that cannot be encoded leave no dangling key
        // behind, and the next server can still open the object.
        text = exportSamplesText(samples);
    } catch (const JsonEncodeError&) {
        return MemberOutcome::skipped;
    }
    QByteArray prefix = first ? QByteArray(",\n  \"metrics\": {\n") : QByteArray(",\n");
    prefix += "    \"" + id.toUtf8() + "\": ";
    if (!sink->write(prefix) || !sink->write(text))
        return MemberOutcome::writeFailed;
    return MemberOutcome::written;
}

} // namespace

Server redactedForExport(Server server)
{
    server.authMethod = redacted(server.authMethod);
    if (server.jumpHost)
        server.jumpHost->authMethod = redacted(server.jumpHost->authMethod);
    return server;
}

QString configurationExportFileName(qint64 unixTime)
{
    return QStringLiteral("tarnel-export-%1.json").arg(unixTime);
}

QByteArray exportArrayText(const JsonNode& array)
{
    return printed(array);
}

QByteArray exportSamplesText(const QList<ServerStats>& samples)
{
    // Without this an empty list would come out as two brackets with a line feed between them.
    if (samples.isEmpty())
        return QByteArrayLiteral("[]");
    // Each sample printed on its own and indented one level is what the
    // writer prints for the whole array, without holding it as one value.
    QByteArray out("[");
    for (qsizetype i = 0; i < samples.size(); ++i) {
        QByteArray one = printed(samples[i].toJson());
        // Indents the lines after a sample's first, which gets its two blanks from the separator
        // below. Line feeds inside JSON strings are escaped, so only those of the layout are met.
        one.replace("\n", "\n  ");
        out += i == 0 ? "\n  " : ",\n  ";
        out += one;
    }
    out += "\n]";
    return out;
}

QCoro::Task<std::optional<QString>> writeConfigurationExport(ConfigurationExport content, ExportSampleSource source,
    ExportClock now, QString path)
{
    QByteArray serversText;
    try {
        // Encoded before the file is opened and truncated, so a failure here leaves an existing
        // file at the path as it was.
        JsonNode servers = JsonNode::array();
        for (const Server& server : std::as_const(content.servers))
            servers.append(redactedForExport(server).toJson());
        serversText = exportArrayText(servers);
    } catch (const JsonEncodeError&) {
        co_return QStringLiteral("Failed to encode servers");
    }

    auto sink = std::make_shared<Sink>();
    sink->file.setFileName(path);
    if (!sink->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return QStringLiteral("Could not write the export: %1").arg(sink->file.errorString());
    const auto failure = [&sink] {
        return std::optional<QString>(QStringLiteral("Could not write the export: %1").arg(sink->file.errorString()));
    };

    QByteArray head = "{\n  \"exportedAt\": \"" + json::dateText(content.startedAt).toUtf8() + "\",\n";
    head += "  \"appVersion\": " + JsonNode(content.appVersion).toCompactJson() + ",\n";
    head += "  \"servers\": " + serversText;
    if (!sink->write(head))
        co_return failure();

    if (content.includeMetrics) {
        try {
            JsonNode groups = JsonNode::array();
            for (const ServerGroup& group : std::as_const(content.groups))
                groups.append(group.toJson());
            // The whole array is text before any of it is written, so an encoding error cannot
            // leave half a member in the file.
            const QByteArray groupsText = exportArrayText(groups);
            if (!sink->write(",\n  \"groups\": " + groupsText))
                co_return failure();
        } catch (const JsonEncodeError&) {
            // No "groups" member; the export goes on.
        }

        // Seven days in seconds. The start is the same for each server while the end is read per
        // query, so a server queried 30 s after the start gets a window 30 s longer.
        const QDateTime windowStart = content.startedAt.addSecs(-604800);
        bool opened = false;
        for (const Server& server : std::as_const(content.servers)) {
            // Futures are held in locals: temporaries and init-captures inside
            // a co_await operand are mishandled by GCC 12.
            using Samples = std::optional<QList<ServerStats>>;
            // Keeps a failed query apart from an empty one: no samples give the member "[]", a
            // failure gives an empty optional and no member.
            QFuture<Samples> query = source(server.id, windowStart, now())
                                         .then([](const QList<ServerStats>& found) { return Samples(found); })
                                         .onFailed([] { return Samples(); });
            const Samples samples = co_await query;
            if (!samples)
                continue; // that server gets no member
            const QString id = json::uuidText(server.id);
            // Judged by what was written, not by position: if the first server is skipped, the
            // second one opens the object.
            const bool first = !opened;
            Sink* target = sink.get();
            QFuture<MemberOutcome> appended = QtConcurrent::run(
                [target, found = *samples, id, first] { return appendMember(target, found, id, first); });
            const MemberOutcome outcome = co_await appended;
            if (outcome == MemberOutcome::writeFailed)
                co_return failure();
            opened = opened || outcome == MemberOutcome::written;
        }
        // If no member was written the object was never opened, and this brace would close the
        // root too early.
        if (opened && !sink->write("\n  }"))
            co_return failure();
    }
    // QFile buffers its writes, so a full disk may show only at the flush; it is checked while the
    // error can still be reported.
    if (!sink->write("\n}") || !sink->file.flush())
        co_return failure();
    sink->file.close();
    co_return std::nullopt;
}
