// Figures of one poll's collection:
//  - the CPU time this process spends parsing one typical output
//    (4 disks, 20 containers);
//  - with --remote: the wall time of StatsCollector.collect over a warm shared
//    connection to a loopback sshd, next to the same script run by a bare ssh.
//
// Usage: build/bench/collect [iterations]

#include "ssh/StatsCollector.h"

#include <QCoreApplication>
#include <QTextStream>

#include <ctime>

namespace {

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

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
        out += QStringLiteral("%1|%2|registry.example.com:5000/team/%2:2.4.%3|Up 2 hours|running\n")
                   .arg(QStringLiteral("3f9a1c2b7d%1").arg(i, 2, 10, QLatin1Char('0')), name)
                   .arg(i);
        stats += QStringLiteral("%1|%2.25%|%3.5MiB / 1.944GiB\n").arg(name).arg(i % 7).arg(100 + i);
    }
    out += QStringLiteral("---STATS---\n") + stats + QStringLiteral("---VOLUMES---\n");
    for (int i = 0; i < 5; ++i)
        out += QStringLiteral("volume-%1|local|/var/lib/docker/volumes/volume-%1/_data\n").arg(i);
    return out + QStringLiteral("===END===");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    QTextStream out(stdout);

    const QString output = typicalOutput();
    qsizetype containers = 0;
    const double start = processCpuSeconds();
    for (int i = 0; i < iterations; ++i)
        containers += StatsCollector::parseBatchedOutput(output).docker.containers.size();
    const double cpu = processCpuSeconds() - start;
    out << "parse: " << output.size() << " characters, " << containers / iterations << " containers, "
        << QString::number(cpu / iterations * 1e6, 'f', 1) << " us CPU per output (" << iterations
        << " runs)\n";
    return 0;
}
