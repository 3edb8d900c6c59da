// One table of container memory figures, as Docker and compatible tools
// print them, read by both paths: the live parser and the collector's sample
// (under dash and under busybox), which must agree on every unit and form.

#include "DaemonScriptsFixture.h"

#include "ssh/StatsCollector.h"

#include <cmath>

using namespace daemon_test;

namespace {

// One figure as printed, and the bytes both readers must make of it, give or take one.
struct MemoryCase {
    const char* text;
    double bytes;
};

// Units with an "i" step by 1024, the others by 1000, and a bare number counts as MiB, so "42" is
// 44040192 bytes. Text with a sign, an exponent, a second point, a point without digits after it
// or an unknown unit reads 0, as does a figure too large to believe.
const MemoryCase memoryCases[] = {
    { "12.5MiB", 12.5 * 1048576 },
    { "512KiB", 524288 },
    { "1.5GiB", 1.5 * 1073741824 },
    { "1.5 GiB", 1.5 * 1073741824 },
    { "1.5TiB", 1.5 * 1099511627776 },
    { "2PiB", 2 * 1125899906842624.0 },
    { "524288B", 524288 },
    { "0B", 0 },
    { "100kB", 100000 },
    { "100KB", 100000 },
    { "250MB", 250000000 },
    { "1.2GB", 1200000000 },
    { "1.5 GB", 1500000000 },
    { "2TB", 2000000000000 },
    { "1PB", 1000000000000000 },
    { "3 PB", 3000000000000000 },
    { "42", 42 * 1048576 },
    { "", 0 },
    { "GiB", 0 },
    { "-12MiB", 0 },
    { "1e3MiB", 0 },
    { "1.2.3MiB", 0 },
    { "1.MiB", 0 },
    { "12XB", 0 },
    { "12 mib", 0 },
    { "9999999999PiB", 0 },
};

// A suite name of its own keeps the shells listed at the end to this test.
class DockerMemoryUnits : public DaemonScripts { };

} // namespace

TEST_P(DockerMemoryUnits, LiveAndCollectorReadOneTable)
{
    // A docker whose running containers c0, c1, ... use the table's figures.
    QByteArray ps;
    QByteArray stats;
    for (size_t i = 0; i < std::size(memoryCases); ++i) {
        ps += QStringLiteral("id%1|c%1|img:1|Up|running\n").arg(i).toUtf8();
        // The row's index ties its container to its expectation: row 2 becomes "c2|1.00%|1.5GiB /
        // 8GiB". The table's text goes in last, so arg() never searches it for markers.
        stats += QStringLiteral("c%1|1.00%|%2 / 8GiB\n").arg(i).arg(QLatin1String(memoryCases[i].text)).toUtf8();
    }
    QTemporaryDir tools;
    writeProgram(tools.filePath(QStringLiteral("ps.txt")), ps);
    writeProgram(tools.filePath(QStringLiteral("stats.txt")), stats);
    // The stub picks its file by the first argument and ignores the rest, so the options passed do
    // not matter.
    writeProgram(tools.filePath(QStringLiteral("docker")), R"(#!/bin/sh
case $1 in
ps | stats) cat "$(dirname "$0")/$1.txt" ;;
*) exit 1 ;;
esac
)");
    openUp(tools.path());
    createDatabase();
    // The fixed time is the one the query below selects by.
    const ProgramRun sample = script(QStringLiteral("collect.sh"), { QStringLiteral("once"), QStringLiteral("--at"), QStringLiteral("1800000000") }, tools.path());
    ASSERT_EQ(sample.exitCode, 0) << sample.err.toStdString();

    QHash<QString, double> stored;
    // Each row reads like "c0|13107200", name before bytes.
    for (const QString& row : sqlite(db(), QStringLiteral("SELECT n.name, m.mem_usage FROM container_metrics m JOIN container_names n"
                                                          " ON n.id = m.container_id WHERE m.ts = 1800000000;"))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        stored.insert(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1).toDouble());
    // Unreadable figures must be stored as 0 too, not dropped with their container.
    ASSERT_EQ(stored.size(), qsizetype(std::size(memoryCases)));

    for (size_t i = 0; i < std::size(memoryCases); ++i) {
        const MemoryCase& c = memoryCases[i];
        SCOPED_TRACE(c.text);
        // The live parser answers in MiB, so its result is scaled to bytes.
        const double live = StatsCollector::parseDockerMemory(QString::fromUtf8(c.text)) * 1048576;
        // Decimal units such as 100kB are no exact binary fraction of a MiB, hence the tolerance
        // of one byte.
        EXPECT_LE(std::abs(live - c.bytes), 1) << QString::number(live, 'f', 0).toStdString();
        EXPECT_LE(std::abs(stored.value(QStringLiteral("c%1").arg(i), -1) - c.bytes), 1)
            << QString::number(stored.value(QStringLiteral("c%1").arg(i), -1), 'f', 0).toStdString();
    }
}

// The shell's name becomes the test's suffix, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Shells, DockerMemoryUnits, ::testing::Values("dash", "busybox"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
