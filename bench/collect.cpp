// Figures of one poll's collection:
//  - the CPU time this process spends parsing one typical output
//    (4 disks, 20 containers);
//  - the wall time of StatsCollector.collect over a warm shared connection to
//    a loopback sshd, next to the same script run by a bare ssh with the same
//    arguments over the same connection (ratio; goal at most 1.05).
//
// Usage: build/bench/collect [remote runs]   (the remote part needs the test
// accounts of scripts/test-env and runs as root)

#include "ssh/SSHService.h"
#include "ssh/StatsCollector.h"
#include "support/SshdFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

// CPU time of all threads of this process. Time spent waiting is not in it, and neither is that of
// child processes, so it suits the parse figure but not the remote one.
double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Lays out the sections in the order of one poll's output, closed by the end marker. Statistics
// are gathered in a second string because they follow the whole container list, although one loop
// produces both.
QString typicalOutput()
{
    QString out = QStringLiteral(
        "===CPU===\n12.3\n8\n===MEM===\n15957 6234 9723 39.1\n===DISK===\n"
        "/dev/sda1 / 38.734375000G 12.500000000G 24.100000000G 32.271000%\n"
        "/dev/sda15 /boot 0.118000000G 0.012000000G 0.106000000G 10.169492%\n"
        "/dev/sdb1 /data 196.735000000G 150.120000000G 36.600000000G 76.305590%\n"
        "/dev/sdc1 /srv/backups 984.000000000G 512.250000000G 421.750000000G 52.057927%\n"
        "===UPTIME===\nup 3 weeks, 2 days, 4 hours, 12 minutes\n===LOAD===\n0.15 0.10 0.05\n===DOCKER===\n");
    QString stats;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("service-%1").arg(i);
        // The two-string arg call fills %1 and both places of %2 in one pass, and the last call
        // fills %3. The id's counter is padded to two digits, so i = 4 gives 3f9a1c2b7d04.
        out += QStringLiteral("%1|%2|registry.example.com:5000/team/%2:2.4.%3|Up 2 hours|running\n")
                   .arg(QStringLiteral("3f9a1c2b7d%1").arg(i, 2, 10, QLatin1Char('0')), name)
                   .arg(i);
        // For i = 9 this reads service-9|2.25%|109.5MiB / 1.944GiB.
        stats += QStringLiteral("%1|%2.25%|%3.5MiB / 1.944GiB\n").arg(name).arg(i % 7).arg(100 + i);
    }
    out += QStringLiteral("---STATS---\n") + stats + QStringLiteral("---VOLUMES---\n");
    for (int i = 0; i < 5; ++i)
        out += QStringLiteral("volume-%1|local|/var/lib/docker/volumes/volume-%1/_data\n").arg(i);
    return out + QStringLiteral("===END===");
}

void benchParse(QTextStream& out)
{
    const int iterations = 20000;
    const QString output = typicalOutput();
    // Summing the containers makes use of each result, and the average printed below shows whether
    // the parser found them: it is 20 when every pass reads the full list.
    qsizetype containers = 0;
    const double start = processCpuSeconds();
    for (int i = 0; i < iterations; ++i)
        containers += StatsCollector::parseBatchedOutput(output).docker.containers.size();
    const double cpu = processCpuSeconds() - start;
    out << "parse: " << output.size() << " characters, " << containers / iterations << " containers, "
        << QString::number(cpu / iterations * 1e6, 'f', 1) << " us CPU per output (" << iterations << " runs)\n";
}

// One collect, awaited in a nested loop; returns the wall time in ms.
QCoro::Task<void> collectOnce(StatsCollector* collector, Server server, bool* ok, QEventLoop* loop)
{
    // The server is taken by value, so the coroutine has its own copy across the suspension. A
    // result without a core count is treated as a failed collection.
    const StatsCollector::BatchedResult result = co_await collector->collect(std::move(server));
    *ok = result.cpu.coreCount > 0;
    // If the collection finishes without suspending, the loop is not running yet and this call has
    // no effect. The caller therefore checks whether the task is ready before it enters the loop,
    // which would otherwise never end.
    loop->quit();
}

double timedCollect(StatsCollector& collector, const Server& server, bool& ok)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    auto task = collectOnce(&collector, server, &ok, &loop);
    if (!task.isReady())
        loop.exec();
    return double(timer.nsecsElapsed()) / 1e6;
}

double timedBareSsh(const QString& program, const QStringList& arguments, bool& ok)
{
    QElapsedTimer timer;
    timer.start();
    QProcess ssh;
    // An empty standard input keeps ssh from reading the terminal of the benchmark.
    ssh.setStandardInputFile(QProcess::nullDevice());
    ssh.start(program, arguments);
    ssh.waitForFinished(60000);
    // The end marker is required as well as exit code 0, so output that was cut short does not
    // pass for a complete run.
    ok = ssh.exitStatus() == QProcess::NormalExit && ssh.exitCode() == 0 && ssh.readAllStandardOutput().contains("===END===");
    return double(timer.nsecsElapsed()) / 1e6;
}

// Sorts a copy and gives 0 for an empty list; with an even count it takes the upper of the two
// middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double mean(const std::vector<double>& values)
{
    double total = 0;
    for (double v : values)
        total += v;
    return values.empty() ? 0 : total / double(values.size());
}

void benchRemote(QTextStream& out, int runs)
{
    SshdFixture sshd;
    // The fixture reports a failed start as a non-empty error text. The remote part is then
    // skipped with a message, and the parse figure already printed still stands.
    if (const QString error = sshd.start(); !error.isEmpty()) {
        out << "remote: skipped, the loopback sshd did not start: " << error << "\n";
        return;
    }
    const Server server = sshd.keyServer();
    StatsCollector collector;
    bool ok = false;
    timedCollect(collector, server, ok); // opens the shared master connection
    if (!ok) {
        out << "remote: skipped, the first collection failed\n";
        return;
    }
    const QString program = SSHService::shared().sshProgram();
    // Built from the same script and server as the collector's own call, so the remote work is
    // equal and the difference in time is what the collector adds locally.
    const QStringList arguments
        = SSHService::shared().runArguments(StatsCollector::collectionScript(), server, false, QString(), QString());

    std::vector<double> collects;
    std::vector<double> bare;
    int failures = 0;
    // The two kinds alternate within each round, so a change in the machine's load meets both
    // rather than shifting the ratio.
    for (int i = 0; i < runs; ++i) {
        bool collected = false;
        bool ran = false;
        collects.push_back(timedCollect(collector, server, collected));
        bare.push_back(timedBareSsh(program, arguments, ran));
        // Each round adds 0, 1 or 2, so ten runs can count up to 20 failures. The time of a failed
        // run stays in the lists, so read the averages together with this count.
        failures += !collected + !ran;
    }
    out << "remote: " << runs << " runs each over a warm master, " << failures << " failed\n";
    out << "  collect  mean " << QString::number(mean(collects), 'f', 1) << " ms, median "
        << QString::number(median(collects), 'f', 1) << " ms\n";
    out << "  bare ssh mean " << QString::number(mean(bare), 'f', 1) << " ms, median "
        << QString::number(median(bare), 'f', 1) << " ms\n";
    // Means of 210 ms and 200 ms, for example, give 1.050, just within the goal.
    out << "  ratio collect / bare ssh (means): " << QString::number(mean(collects) / mean(bare), 'f', 3)
        << " (goal at most 1.05)\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10;
    QTextStream out(stdout);
    benchParse(out);
    // Shows the parse figure before the slower remote part begins.
    out.flush();
    benchRemote(out, runs);
    return 0;
}
