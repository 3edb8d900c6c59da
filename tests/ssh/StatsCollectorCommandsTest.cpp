// Collection and custom commands over a scripted command runner.

#include "ssh/SSHError.h"
#include "ssh/StatsCollector.h"

#include <gtest/gtest.h>

#include <QHash>

#include <memory>
#include <stdexcept>

namespace {

// Answers commands from a table; a command not in the table fails.
struct ScriptedServer {
    QHash<QString, QString> outputs;
    // Commands in the order they arrived, those that fail included.
    QStringList ran;
};

// A coroutine: both parameters are taken by value, so its frame keeps its own copies whatever
// happens to the caller's.
QCoro::Task<QString> answer(std::shared_ptr<ScriptedServer> server, QString command)
{
    // Recorded before the look-up, so a command that then throws still counts as run; the order
    // test relies on this for "missing-tool".
    server->ran.append(command);
    const auto found = server->outputs.constFind(command);
    if (found == server->outputs.constEnd())
        throw std::runtime_error("Command failed with exit code 127: sh: 1: " + command.toStdString() + ": not found");
    co_return found.value();
}

// Custom-command texts around the size a result may carry: "out:<n>" prints n
// characters of <c>, "err:<n>" fails with n characters of error output.
QCoro::Task<QString> sizedAnswer(QString command)
{
    // The text needs three parts, the second not empty: "out:x:3" splits into "out", "x" and "3"
    // and gives "xxx".
    const QStringList parts = command.split(QLatin1Char(':'));
    const QString text(parts[2].toLongLong(), parts[1].at(0));
    if (parts[0] == QLatin1String("err"))
        throw SSHError::commandFailed(1, text);
    co_return text;
}

// The runner holds a shared pointer of its own, so the table lives as long as the collector, while
// the test keeps its pointer to read what ran.
StatsCollector collectorFor(const std::shared_ptr<ScriptedServer>& server)
{
    return StatsCollector([server](QString command, Server) { return answer(server, std::move(command)); });
}

// Builds a command with a fresh id, by which a result can be matched to it. Without a threshold
// and an operator, output that is read successfully raises no alert.
CustomCommand command(const char* label, const char* text, OutputFormat format,
    std::optional<double> threshold = std::nullopt, std::optional<ThresholdOperator> op = std::nullopt)
{
    CustomCommand c;
    c.id = QUuid::createUuid();
    c.label = QString::fromUtf8(label);
    c.command = QString::fromUtf8(text);
    c.parseAs = format;
    c.thresholdValue = threshold;
    c.thresholdOperator = op;
    return c;
}

TEST(StatsCollectorCommands, CollectSendsTheScriptAndParsesItsOutput)
{
    auto server = std::make_shared<ScriptedServer>();
    // The table's key is the script itself, so a collector that sent any other text would get a
    // failure and miss the figures checked below.
    server->outputs.insert(StatsCollector::collectionScript(), QStringLiteral("===CPU===\n9.5\n2\n===END==="));
    StatsCollector collector = collectorFor(server);
    const auto result = QCoro::waitFor(collector.collect(Server::makeNew()));
    EXPECT_EQ(server->ran, QStringList { StatsCollector::collectionScript() });
    EXPECT_DOUBLE_EQ(result.cpu.usagePercent, 9.5);
    EXPECT_EQ(result.cpu.coreCount, 2);
}

TEST(StatsCollectorCommands, AFailedCollectionGivesTheEmptyResult)
{
    // With an empty table even the collection script throws; collect must turn that into default
    // values instead of passing the exception on.
    StatsCollector collector = collectorFor(std::make_shared<ScriptedServer>());
    const auto result = QCoro::waitFor(collector.collect(Server::makeNew()));
    EXPECT_EQ(result.cpu.coreCount, 0);
    EXPECT_DOUBLE_EQ(result.memory.totalMB, 0);
    EXPECT_EQ(result.uptime, QStringLiteral("Unknown"));
    EXPECT_TRUE(result.disk.isEmpty());
    EXPECT_TRUE(result.loadAverage.isEmpty());
    EXPECT_TRUE(result.docker.containers.isEmpty());
}

TEST(StatsCollectorCommands, CustomCommandsRunInOrderAndFailuresBecomeAlerts)
{
    auto remote = std::make_shared<ScriptedServer>();
    remote->outputs.insert(QStringLiteral("df-root"), QStringLiteral("87%"));
    remote->outputs.insert(QStringLiteral("queue"), QStringLiteral("5 items"));
    Server server = Server::makeNew();
    // The failing command stands in the middle, so the third shows that a failure does not end the
    // run.
    server.customCommands = {
        command("Root", "df-root", OutputFormat::percentage, 80, ThresholdOperator::greaterThan),
        command("Broken", "missing-tool", OutputFormat::numeric, 1, ThresholdOperator::greaterThan),
        command("Queue", "queue", OutputFormat::numeric, 1, ThresholdOperator::greaterThan),
    };
    StatsCollector collector = collectorFor(remote);
    const QList<CustomCommandResult> results = QCoro::waitFor(collector.runCustomCommands(server));

    EXPECT_EQ(remote->ran, (QStringList { "df-root", "missing-tool", "queue" }));
    ASSERT_EQ(results.size(), 3);
    // Each result repeats its command's id and label, in the commands' order, and has an id of its
    // own besides.
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].commandId, server.customCommands[i].id);
        EXPECT_EQ(results[i].label, server.customCommands[i].label);
        EXPECT_FALSE(results[i].id.isNull());
    }
    EXPECT_EQ(results[0].output, QStringLiteral("87%"));
    EXPECT_EQ(results[0].numericValue, 87);
    EXPECT_TRUE(results[0].isAlert);
    // The exception's text after "Error: " becomes the output. The alert comes from the failure
    // itself, as there is no number to hold against the threshold of 1.
    EXPECT_EQ(results[1].output, QStringLiteral("Error: Command failed with exit code 127: sh: 1: missing-tool: not found"));
    EXPECT_FALSE(results[1].numericValue);
    EXPECT_TRUE(results[1].isAlert);
    // "5 items" begins with a number but is not one as a whole, so it gives no value, and a
    // threshold of 1 that 5 would exceed raises no alert.
    EXPECT_FALSE(results[2].numericValue);
    EXPECT_FALSE(results[2].isAlert);
}

TEST(StatsCollectorCommands, NoCustomCommandsRunsNothing)
{
    auto remote = std::make_shared<ScriptedServer>();
    StatsCollector collector = collectorFor(remote);
    EXPECT_TRUE(QCoro::waitFor(collector.runCustomCommands(Server::makeNew())).isEmpty());
    EXPECT_TRUE(remote->ran.isEmpty());
}

TEST(StatsCollectorCommands, TextsPastTheCustomLimitBecomeErrors)
{
    constexpr qsizetype limit = StatsCollector::customOutputLimit;
    const QString tooLarge = QStringLiteral("Error: Command output too large: more than 16 KiB on standard output.");
    const QString errorTooLarge = QStringLiteral("Error: Command output too large: more than 16 KiB on standard error.");
    struct Case {
        QString command;
        QString output;
        bool alert;
    };
    // "é" takes two bytes in UTF-8: the limit counts bytes.
    const QChar e(0x00E9);
    // Pairs at the limit and one character past it. With "é", limit / 2 characters fill the limit
    // exactly, and one more goes two bytes over. For errors the limit applies to the error output
    // alone: at the limit it is kept whole, though the prefix makes the final text longer.
    const std::vector<Case> cases {
        { QStringLiteral("out:x:%1").arg(limit), QString(limit, QLatin1Char('x')), false },
        { QStringLiteral("out:x:%1").arg(limit + 1), tooLarge, true },
        { QStringLiteral("out:%1:%2").arg(e).arg(limit / 2), QString(limit / 2, e), false },
        { QStringLiteral("out:%1:%2").arg(e).arg(limit / 2 + 1), tooLarge, true },
        { QStringLiteral("err:e:%1").arg(limit), QStringLiteral("Error: Command failed (exit 1): ") + QString(limit, QLatin1Char('e')), true },
        { QStringLiteral("err:e:%1").arg(limit + 1), errorTooLarge, true },
    };
    Server server = Server::makeNew();
    // The temporary UTF-8 bytes live until the end of this statement, long enough because
    // command() copies them into a QString; "é" survives the round trip as one character.
    for (const Case& c : cases)
        server.customCommands.append(command("c", c.command.toUtf8().constData(), OutputFormat::text));
    StatsCollector collector([](QString command, Server) { return sizedAnswer(std::move(command)); });
    const QList<CustomCommandResult> results = QCoro::waitFor(collector.runCustomCommands(server));
    // Stops the test on a wrong count, since the loop below indexes results by the cases'
    // positions.
    ASSERT_EQ(results.size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[qsizetype(i)].output, cases[i].output) << cases[i].command.toStdString();
        EXPECT_EQ(results[qsizetype(i)].isAlert, cases[i].alert) << cases[i].command.toStdString();
    }
}

TEST(StatsCollectorCommands, NumericReadingAndThresholds)
{
    using Op = ThresholdOperator;
    struct Case {
        const char* output;
        OutputFormat format;
        std::optional<double> threshold;
        std::optional<Op> op;
        // Empty where the output must not be read as a number.
        std::optional<double> value;
        bool alert;
    };
    // Equality allows a small difference: 1.0005 equals 1 (off by 0.0005), 1.0011 does not (off by
    // 0.0011). A threshold without an operator, or the reverse, raises no alert. Text and JSON
    // output is not read as a number even when it is "99". "nan" and "-inf%" give no value, so
    // minus infinity does not count as less than 5.
    const Case cases[] = {
        { "5 %", OutputFormat::numeric, std::nullopt, std::nullopt, 5, false },
        { "1.0005", OutputFormat::numeric, 1, Op::equals, 1.0005, true },
        { "0.9991", OutputFormat::numeric, 1, Op::equals, 0.9991, true },
        { "1.0011", OutputFormat::numeric, 1, Op::equals, 1.0011, false },
        { "0.9989", OutputFormat::numeric, 1, Op::equals, 0.9989, false },
        { "3", OutputFormat::numeric, 5, Op::lessThan, 3, true },
        { "99", OutputFormat::numeric, 5, std::nullopt, 99, false },
        { "99", OutputFormat::numeric, std::nullopt, Op::greaterThan, 99, false },
        { "99", OutputFormat::text, 5, Op::greaterThan, std::nullopt, false },
        { "99", OutputFormat::json, 5, Op::greaterThan, std::nullopt, false },
        { "nan", OutputFormat::numeric, 5, Op::lessThan, std::nullopt, false },
        { "-inf%", OutputFormat::percentage, 5, Op::lessThan, std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // customResult is static and takes the output directly, so these cases need no runner.
        const CustomCommandResult result = StatsCollector::customResult(
            command("c", "c", c.format, c.threshold, c.op), QString::fromUtf8(c.output));
        // The value is the number as read, not rounded to the threshold: 1.0005 stays 1.0005 even
        // where it counts as equal to 1.
        EXPECT_EQ(result.numericValue, c.value);
        EXPECT_EQ(result.isAlert, c.alert);
        // The output is kept as it came, so "5 %" keeps its blank and sign though its value is 5.
        EXPECT_EQ(result.output, QString::fromUtf8(c.output));
    }
}

} // namespace
