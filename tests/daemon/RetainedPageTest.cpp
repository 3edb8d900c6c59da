// Reading a page of the daemon's retained history: the header and the order
// of the keys reject a page, records with unusable content are skipped and
// counted while their keys move the cursor; and the page command's limits
// and generation check.

#include "RecordingRunner.h"

#include "daemon/DalvernService.h"
#include "model/BoundedText.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace {

// Both generations are 32 hexadecimal digits. This one mixes upper and lower case, so the tests
// that accept it also show that either case passes.
const QString generation = QStringLiteral("0123456789abcdef0123456789ABCDEF");
// Well formed but different from the one the header carries, so sending it plays a client whose
// stored generation no longer matches the daemon's.
const QString otherGeneration = QStringLiteral("ffffffffffffffffffffffffffffffff");

// The third field ends up in each metric's sourceThrough. -1 is the lowest value the tests see
// accepted; -2 rejects the page.
QString header(const QString& cursor = QStringLiteral("7"), const QString& gen = generation)
{
    return QStringLiteral("G|") + gen + QLatin1Char('|') + cursor;
}

// "mem.used" in hexadecimal.
const QString memUsed = QStringLiteral("6D656D2E75736564");

// The first two fields are the key that orders the page and moves the cursor. The content is
// appended unchecked, so a test can put an unusable one behind a valid key.
QString record(qint64 change, qint64 series, const QString& content)
{
    return QStringLiteral("%1|%2|").arg(change).arg(series) + content;
}

// The fields are level, timestamp, metric name in hexadecimal, average, low, high and count. The
// timestamp must be a multiple of the level, so callers pass 300 or 600 here.
QString good(qint64 ts = 300)
{
    return QStringLiteral("300|%1|").arg(ts) + memUsed + QStringLiteral("|5.5|1|10|4");
}

// The defaults stand for a client that sent the header's own generation and starts from key (0,
// 0). With them any record whose change and series are both at least 1 comes after the start.
RetainedHistoryPage parse(const QStringList& lines, std::optional<QString> sent = generation, qint64 change = 0,
    qint64 series = 0, int limit = 500)
{
    return DalvernService::parseRetainedPage(lines.join(QLatin1Char('\n')), sent, change, series, limit);
}

} // namespace

TEST(RetainedPage, RecordsAndCursor)
{
    // Keys compare by change first and series second: from the start (3, 0) the page climbs
    // through (3, 1) and (3, 2) to (4, 1), which becomes the cursor. The last record uses the
    // hourly level, with 7200 being twice 3600.
    const RetainedHistoryPage page = parse({ header(), record(3, 1, good()), record(3, 2, good(600)),
                                               record(4, 1, QStringLiteral("3600|7200|") + memUsed + QStringLiteral("|2|2|2|12")) },
        generation, 3, 0);
    ASSERT_EQ(page.page.metrics.size(), 3);
    EXPECT_EQ(page.skipped, 0);
    const RetainedMetric& first = page.page.metrics[0];
    EXPECT_EQ(first.level, 300);
    EXPECT_EQ(first.timestamp, 300);
    EXPECT_EQ(first.key, QStringLiteral("mem.used"));
    EXPECT_EQ(first.aggregate, (MetricAggregate { 5.5, 1, 10, 4 }));
    // This is the 7 from the header's cursor field, not anything the record itself carries.
    EXPECT_EQ(first.sourceThrough, 7);
    EXPECT_EQ(page.page.cursor, (RetainedSyncCursor { generation, 4, 1 }));

    // Only a header: the starting key when the generation matched, else (0, 0).
    EXPECT_EQ(parse({ header() }, generation, 12, 5).page.cursor, (RetainedSyncCursor { generation, 12, 5 }));
    // The start (12, 5) belongs to the generation that was sent. When the header names another
    // one, or none was sent, that position means nothing, so the cursor takes the header's
    // generation and goes back to (0, 0).
    EXPECT_EQ(parse({ header() }, otherGeneration, 12, 5).page.cursor, (RetainedSyncCursor { generation, 0, 0 }));
    EXPECT_EQ(parse({ header() }, std::nullopt, 12, 5).page.cursor, (RetainedSyncCursor { generation, 0, 0 }));
    // Another generation starts over: keys from (0, 0) on are new.
    EXPECT_EQ(parse({ header(), record(1, 1, good()) }, otherGeneration, 12, 5).page.metrics.size(), 1);
    // Empty pieces take no split.
    EXPECT_EQ(parse({ header(QStringLiteral("-1")), QStringLiteral("|1||1|") + good() }).page.metrics.size(), 1);
}

TEST(RetainedPage, UnusableContentIsSkippedAndStillMovesTheCursor)
{
    const QString hex = memUsed;
    // Each entry breaks one rule and is otherwise well formed, so a skip can be put down to that
    // rule alone. The numbers after the name are average, low, high and count: "1|2|1|1" has low 2
    // above high 1.
    const QStringList unusable {
        QStringLiteral("600|600|") + hex + QStringLiteral("|1|1|1|1"),       // level
        QStringLiteral("300|301|") + hex + QStringLiteral("|1|1|1|1"),       // ts not on the level
        QStringLiteral("300|300|") + hex + QStringLiteral("|1|2|1|1"),       // high below low
        QStringLiteral("300|300|") + hex + QStringLiteral("|inf|1|2|1"),     // average not finite
        QStringLiteral("300|300|") + hex + QStringLiteral("|1|1|1|0"),       // count
        QStringLiteral("300|300|") + hex + QStringLiteral("|1|1|1|"),        // count missing
        QStringLiteral("300|300|6D656|1|1|1|1"),                            // odd hex
        QStringLiteral("300|300||1|1|1|1"),                                 // empty metric
        QStringLiteral("300|300|C328|1|1|1|1"),                             // not UTF-8
        QStringLiteral("300|300|") + hex + QStringLiteral("|2.00000001|1|2|1"), // 1e-8 above the band
        QStringLiteral("300|300|") + hex + QStringLiteral("|1|1|1"),         // six pieces
        QString(),                                                           // no content at all
    };
    for (const QString& content : unusable) {
        // The unusable record sits between two good ones, with keys (5, 1), (5, 2) and (6, 1)
        // rising from the start (5, 0). This shows that a skip neither ends the page nor disturbs
        // the order check of the record after it.
        const QStringList lines { header(), record(5, 1, good()), record(5, 2, content), record(6, 1, good()) };
        const RetainedHistoryPage page = parse(lines, generation, 5, 0);
        EXPECT_EQ(page.page.metrics.size(), 2) << content.toStdString();
        EXPECT_EQ(page.skipped, 1) << content.toStdString();
        // The count takes in skipped records but not the header: two metrics and one skipped make
        // 3.
        EXPECT_EQ(page.lines(), 3);
        EXPECT_EQ(page.page.cursor, (RetainedSyncCursor { generation, 6, 1 })) << content.toStdString();
    }
    // The last record skipped: the cursor still passes it.
    const RetainedHistoryPage last = parse({ header(), record(9, 3, QStringLiteral("600|600|") + hex + QStringLiteral("|1|1|1|1")) });
    // With no metric kept the cursor still reaches (9, 3). If it stayed behind, the next request
    // would start before the same unusable record and meet it again.
    EXPECT_TRUE(last.page.metrics.isEmpty());
    EXPECT_EQ(last.page.cursor, (RetainedSyncCursor { generation, 9, 3 }));
    // 1e-10 above the band is rounding, and kept.
    EXPECT_EQ(parse({ header(), record(1, 1, QStringLiteral("300|300|") + hex + QStringLiteral("|2.0000000001|1|2|1")) })
                  .page.metrics.size(),
        1);
    // The single-metric parser takes the content alone, without the change and series in front.
    EXPECT_EQ(DalvernService::parseRetainedMetric(QStringLiteral("300|300|") + hex + QStringLiteral("|1|1|1|1"))->key,
        QStringLiteral("mem.used"));
    // Of the five pieces between line breaks, the empty one, "bad" and the empty tail are dropped
    // without an error, which leaves two. The second one kept has timestamp 0, which counts as a
    // multiple of 3600.
    EXPECT_EQ(DalvernService::parseRetainedMetrics(QStringLiteral("300|300|") + hex + QStringLiteral("|1|1|1|1\n\nbad\n3600|0|")
                                                   + hex + QStringLiteral("|1|1|1|1\n"))
                  .size(),
        2);
}

TEST(RetainedPage, StructuralFaultsRejectThePage)
{
    // Passes only when a DalvernError with exactly this text is thrown. That tells a fault of the
    // page from a fault of one record; an exception of another type leaves the lambda and fails
    // the test.
    const auto rejects = [](const QStringList& lines, const char* text, std::optional<QString> sent = generation,
                             qint64 change = 0, qint64 series = 0, int limit = 500) {
        try {
            parse(lines, sent, change, series, limit);
            ADD_FAILURE() << "accepted: " << lines.join(QLatin1Char('\n')).toStdString();
        } catch (const DalvernError& error) {
            EXPECT_EQ(error, DalvernError::queryFailed(QString::fromLatin1(text))) << lines.join(QLatin1Char('\n')).toStdString();
        }
    };
    const char* page = "Invalid retained history page";
    // This local name hides the helper function record, which is why the calls below are written
    // ::record.
    const char* record = "Invalid retained history record";
    rejects({}, page);
    // An empty cursor field rejects the page, although an empty field in a record's content only
    // gets that record skipped.
    rejects({ QStringLiteral("G|") + generation + QStringLiteral("|") }, page);
    rejects({ QStringLiteral("H|") + generation + QStringLiteral("|7") }, page);
    rejects({ header(QStringLiteral("-2")) }, page);
    rejects({ header(QStringLiteral("7"), generation.left(31)) }, page);
    rejects({ header() + QStringLiteral("|8") }, page);
    // Two well-ordered records against a limit of 1: a page with more than was asked for is
    // refused whole instead of being cut to the limit.
    rejects({ header(), ::record(1, 1, good()), ::record(2, 1, good()) }, page, generation, 0, 0, 1);
    // A repeated key is a fault too, since each key must be strictly greater than the one before.
    rejects({ header(), ::record(1, 1, good()), ::record(1, 1, good()) }, record);
    // Series 2 is higher than series 1, but change 1 after change 2 already breaks the order.
    rejects({ header(), ::record(2, 1, good()), ::record(1, 2, good()) }, record);
    // Series ids start at 1. With change 1 the key (1, 0) would still come after (0, 0), so it is
    // the id and not the order that is refused.
    rejects({ header(), ::record(1, 0, good()) }, record);
    rejects({ header(), QStringLiteral("x|1|") + good() }, record);
    rejects({ header(), QStringLiteral("1") }, record);
    rejects({ header(), ::record(5, 1, good()) }, record, generation, 5, 1); // not after the start
}

TEST(RetainedPage, CommandLimitsAndGeneration)
{
    DalvernService::Options options;
    RecordingRunner runner;
    options.runner = runner.runner();
    const DalvernService service(SSHService::shared(), options);
    // Pulls both limits out of the command text: the inner one, after a 25-character marker and up
    // to the closing bracket, and the final one, after the last "LIMIT " and up to the semicolon.
    const auto limits = [](const QString& command) {
        const qsizetype page = command.indexOf(QStringLiteral("ORDER BY change_id LIMIT "));
        const qsizetype records = command.lastIndexOf(QStringLiteral("LIMIT "));
        return std::pair { command.mid(page + 25).section(QLatin1Char(')'), 0, 0),
            command.mid(records + 6).section(QLatin1Char(';'), 0, 0) };
    };
    // The requested size is held between 1 and 500: 0 becomes 1 and 10000 becomes 500. The inner
    // query takes one row more than that, hence 2 and 501.
    EXPECT_EQ(limits(service.retainedPageCommand(generation, 3, 4, 0)), std::pair(QStringLiteral("2"), QStringLiteral("1")));
    EXPECT_EQ(limits(service.retainedPageCommand(generation, 3, 4, 10000)),
        std::pair(QStringLiteral("501"), QStringLiteral("500")));
    const QString command = service.retainedPageCommand(generation, 3, 4, 500);
    EXPECT_TRUE(command.startsWith(QStringLiteral("sqlite3 -bail -cmd '.timeout 5000' -separator '|' /opt/dalvern/stats.db   \"BEGIN;"
                                                  " SELECT 'G',value,(SELECT value FROM meta WHERE key='retention_cursor') FROM meta"
                                                  " WHERE key='retention_generation';")));
    // The daemon's side of the restart rule: if the stored generation equals the one sent, the
    // query starts from change 3, otherwise from 0. The parser applies the same rule to the reply,
    // and the two must agree or a restarted page would fail the order check.
    EXPECT_TRUE(command.contains(QStringLiteral("='") + generation + QStringLiteral("' THEN 3 ELSE 0 END AS rev,")));
    EXPECT_TRUE(command.contains(QStringLiteral("' THEN 4 ELSE 0 END AS sid),")));
    EXPECT_TRUE(command.endsWith(QStringLiteral("ORDER BY change_id,series_id LIMIT 500; COMMIT;\"")));
    // Without a generation both ids go as 0; ids below 1 too.
    EXPECT_TRUE(service.retainedPageCommand(std::nullopt, 3, 4, 500).contains(QStringLiteral("='' THEN 0 ELSE 0 END AS rev")));
    // A negative id is raised to 0, which is also the value for a generation that does not match.
    EXPECT_TRUE(service.retainedPageCommand(generation, -5, 4, 500).contains(QStringLiteral("' THEN 0 ELSE 0 END AS rev")));

    // The generation is written between quotes into the SQL text, so anything but 32 hexadecimal
    // digits has to be refused before a command is built. The cases are one digit short, a last
    // character that is not hexadecimal, and text holding a quote.
    for (const QString& bad : { generation.left(31), generation.left(31) + QLatin1Char('g'), QStringLiteral("x';DROP") }) {
        EXPECT_THROW(runTask(service.fetchRetainedHistoryPage(Server::makeNew(), bad, 1, 1, 500)), DalvernError)
            << bad.toStdString();
    }
    // The refusal comes before the runner: no bad value led to a call.
    EXPECT_TRUE(runner.calls.isEmpty());

    // The default answer is an empty string, which the parser rejects as a page, so the successful
    // fetch needs at least a header.
    runner.answer = [](const QString&) { return header(); };
    // Unlike the malformed texts above, an empty generation is accepted and treated as none sent.
    const RetainedHistoryPage empty = runTask(service.fetchRetainedHistoryPage(Server::makeNew(), QString(), 0, 0, 500));
    EXPECT_EQ(empty.page.cursor, (RetainedSyncCursor { generation, 0, 0 }));
    ASSERT_EQ(runner.calls.size(), 1);
    // The test sets no timeout, so 300 is what the service itself passes for a page.
    EXPECT_EQ(runner.calls[0].timeout, std::optional<double>(300));
}

// A series the daemon names by a long mount point or container name is the
// one the live samples name: the name is cut at its bound, the suffix kept.
TEST(RetainedPage, LongNamesInKeysAreCutAsTheLiveParserCutsThem)
{
    using namespace text_bounds;
    // Each name is a short prefix plus twice its bound, so it is certain to be cut whatever the
    // bounds are.
    const QString mount = QStringLiteral("/srv/") + QString(2 * pathLength, QLatin1Char('m'));
    const QString container = QStringLiteral("api") + QString(2 * nameLength, QLatin1Char('c'));
    // Neither a disk nor a container key, so there is no suffix to keep: the whole key is cut at
    // the path bound.
    const QString other = QStringLiteral("load.") + QString(2 * pathLength, QLatin1Char('l'));
    struct Case {
        QString key;
        QString kept;
    };
    // The bound applies to the name inside the key and not to the key as a whole. The first case
    // keeps pathLength characters of the mount plus "disk." and ".used", which makes pathLength +
    // 10. The last case is under the bound and comes back unchanged.
    const Case cases[] = {
        { QStringLiteral("disk.") + mount + QStringLiteral(".used"), QStringLiteral("disk.") + mount.first(pathLength) + QStringLiteral(".used") },
        { QStringLiteral("disk.") + mount + QStringLiteral(".available"),
            QStringLiteral("disk.") + mount.first(pathLength) + QStringLiteral(".available") },
        { QStringLiteral("container.") + container + QStringLiteral(".memory"),
            QStringLiteral("container.") + container.first(nameLength) + QStringLiteral(".memory") },
        { other, other.first(pathLength) },
        { QStringLiteral("disk./data.used"), QStringLiteral("disk./data.used") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept.left(40).toStdString());
        // The key travels as the hexadecimal form of its UTF-8 bytes, as in the daemon's records.
        const std::optional<RetainedMetric> metric = DalvernService::parseRetainedMetric(
            QStringLiteral("300|300|") + QString::fromLatin1(c.key.toUtf8().toHex()) + QStringLiteral("|1|1|1|1"));
        ASSERT_TRUE(metric);
        // A plain truth check keeps the very long keys out of the failure output; the size
        // comparison then shows how far off a wrong cut is.
        EXPECT_TRUE(metric->key == c.kept);
        EXPECT_EQ(metric->key.size(), c.kept.size());
    }
}
