// What one server's answer costs at the most a sample keeps (128 mounts, 1,000
// running containers each of its own image repository, with stats, 1,000
// volumes), every image tag changed since the previous poll:
//  - the GUI thread's CPU time of one poll through the application model
//    (history open, so the sample and its 1,000 deployment events are also
//    appended there; alerts on), goal at most 16 ms; the same for a server
//    that lists far more (16,000 containers, 10,000 mounts, 4,000 volumes,
//    within the 4 MiB an output may have);
//  - the same at the limits with every text at its bound (ids 64, names and
//    status texts 256, image references and paths 512 characters);
//  - the bytes one such sample adds to the history database (the real store
//    with the default history setting), and the deployment rows of its
//    changed tags, per sample and per day at the shortest poll interval
//    (1 s, 86,400 samples) and at 60 s: with typical texts, with every text
//    at its bound, random printable ASCII that changes on every poll (it
//    does not compress, and at these counts the output stays within the
//    4 MiB an output may have), and the same with control characters among
//    them, which JSON writes as six bytes each (a hostile server's most).
//    Goal: at most 128 KiB stored per poll, samples and deployments. The
//    same for a server of 200 running containers, each of its own image
//    repository of 480 characters with a fresh tag on every poll and names
//    of 256 characters: rows that near or pass what a page keeps of a row.
//  - one import pass of a collector daemon holding 20,000 deployment
//    records, typical ones and long ones: the bytes the deployments table
//    grows by (dbstat), goal at most 1 MiB; then the passes until all are
//    read.
//
// Usage: build/bench/poll_limits [polls [repositories]]; with "repositories"
// only the cases of many long repositories and the collector passes.

#include "QuietServices.h"
#include "app/FakeDaemonHost.h"
#include "alerts/DeploymentTracker.h"
#include "app/AppViewModel.h"
#include "daemon/DalvernService.h"
#include "model/BoundedText.h"
#include "model/PersistenceService.h"
#include "model/RetentionPolicy.h"
#include "ssh/SSHService.h"
#include "ssh/StatsCollector.h"
#include "store/StatsStore.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

enum class Texts { typical, longest, controls };

Texts g_randomTexts = Texts::longest;

// `length` characters of printable ASCII drawn from `seed` (with control
// characters too while g_randomTexts is Texts::controls), without the
// output's separators and, where `forImage`, without what splits an image
// reference.
QString randomText(qsizetype length, quint64 seed, bool forImage = false)
{
    QRandomGenerator random(seed);
    const char16_t first = g_randomTexts == Texts::controls ? 0x01 : 0x21;
    QString text;
    text.reserve(length);
    while (text.size() < length) {
        const QChar c(char16_t(first + random.bounded(0x7E - first + 1)));
        if (c == QLatin1Char('|') || c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
            || (forImage && (c == QLatin1Char(':') || c == QLatin1Char('@') || c == QLatin1Char('/'))))
            continue;
        text.append(c);
    }
    return text;
}

// A collection output whose every text is at its bound. Ids, names, image
// repositories, mount points and volume names stay from poll to poll (they
// name the entries); the rest changes, and the tag of every image flips.
QString longestTextsOutput(int mounts, int containers, int volumes, int round)
{
    using namespace text_bounds;
    const auto seed = [round](int kind, int i, bool stays) {
        return (quint64(kind) << 56) ^ (quint64(stays ? 0 : round + 1) << 32) ^ quint64(i);
    };
    QString out = QStringLiteral("===CPU===\n%1\n16\n===MEM===\n64000 %2 %3 %4\n===DISK===\n")
                      .arg(20 + round % 50)
                      .arg(30000 + round)
                      .arg(34000 - round)
                      .arg(47.5 + double(round % 20) / 10);
    for (int i = 0; i < mounts; ++i)
        out += randomText(pathLength, seed(1, i, false)) + QLatin1Char(' ') + randomText(pathLength, seed(2, i, true))
            + QStringLiteral(" %1G %2G %3G %4%\n")
                  .arg(500.0 + i, 0, 'f', 9)
                  .arg(100.0 + i + round % 7, 0, 'f', 9)
                  .arg(400.0 - round % 7, 0, 'f', 9)
                  .arg(20.0 + double(i % 40), 0, 'f', 6);
    out += QStringLiteral("===UPTIME===\n") + randomText(nameLength, seed(3, 0, false))
        + QStringLiteral("\n===LOAD===\n3.15 2.10 1.05\n===DOCKER===\n");
    const QString tag = round % 2 == 0 ? QStringLiteral("2026.03.1") : QStringLiteral("2026.03.2");
    QString stats;
    for (int i = 0; i < containers; ++i) {
        const QString name = randomText(nameLength, seed(5, i, true));
        out += randomText(idLength, seed(4, i, true)) + QLatin1Char('|') + name + QLatin1Char('|')
            + randomText(imageLength - tag.size() - 1, seed(6, i, true), true) + QLatin1Char(':') + tag + QLatin1Char('|')
            + randomText(nameLength, seed(7, i, false)) + QStringLiteral("|running\n");
        stats += name + QStringLiteral("|%1%|%2MiB / 1.944GiB\n").arg(double((i + round) % 400) / 10).arg(100 + (i * 7 + round) % 900);
    }
    out += QStringLiteral("---STATS---\n") + stats + QStringLiteral("---VOLUMES---\n");
    for (int i = 0; i < volumes; ++i)
        out += randomText(nameLength, seed(8, i, true)) + QLatin1Char('|') + randomText(nameLength, seed(9, i, false))
            + QLatin1Char('|') + randomText(pathLength, seed(10, i, false)) + QLatin1Char('\n');
    return out + QStringLiteral("===END===");
}

// A collection output with typical texts: short container ids as docker ps
// prints them, registry image references, device-mapper mounts. `round`
// moves the figures and picks the tag of every image.
QString collectionOutput(int mounts, int containers, int volumes, int round, Texts texts = Texts::typical)
{
    if (texts != Texts::typical) {
        g_randomTexts = texts;
        return longestTextsOutput(mounts, containers, volumes, round);
    }
    QString out = QStringLiteral("===CPU===\n%1\n16\n===MEM===\n64000 %2 %3 %4\n===DISK===\n")
                      .arg(20 + round % 50)
                      .arg(30000 + round)
                      .arg(34000 - round)
                      .arg(47.5 + double(round % 20) / 10);
    for (int i = 0; i < mounts; ++i)
        out += QStringLiteral("/dev/mapper/vg0-data%1 /srv/data/volume-%1 %2G %3G %4G %5%\n")
                   .arg(i)
                   .arg(500.0 + i, 0, 'f', 9)
                   .arg(100.0 + i + round % 7, 0, 'f', 9)
                   .arg(400.0 - round % 7, 0, 'f', 9)
                   .arg(20.0 + double(i % 40), 0, 'f', 6);
    out += QStringLiteral("===UPTIME===\nup 3 weeks, 2 days, 4 hours\n===LOAD===\n3.15 2.10 1.05\n===DOCKER===\n");
    const QString tag = round % 2 == 0 ? QStringLiteral("2026.03.1") : QStringLiteral("2026.03.2");
    QString stats;
    for (int i = 0; i < containers; ++i) {
        out += QStringLiteral("%1|service-%2|registry.example.com:5000/team/service-%2:%3|Up 2 hours|running\n")
                   .arg(i * 7919 + 0x10000000, 12, 16, QLatin1Char('0'))
                   .arg(i)
                   .arg(tag);
        stats += QStringLiteral("service-%1|%2%|%3MiB / 1.944GiB\n").arg(i).arg(double((i + round) % 400) / 10).arg(100 + (i * 7 + round) % 900);
    }
    out += QStringLiteral("---STATS---\n") + stats + QStringLiteral("---VOLUMES---\n");
    for (int i = 0; i < volumes; ++i)
        out += QStringLiteral("volume-%1|local|/var/lib/docker/volumes/volume-%1/_data\n").arg(i);
    return out + QStringLiteral("===END===");
}

// A server of `containers` running containers, each of its own image
// repository of 480 characters and a fresh tag on every poll, their names
// at their bound (256 characters), few mounts and no volumes: each
// deployment row nears or passes what a page keeps of a row, so that a long
// one takes an overflow page.
QString manyRepositoriesOutput(int containers, int round, Texts texts)
{
    using namespace text_bounds;
    g_randomTexts = Texts::longest;
    QString out = QStringLiteral("===CPU===\n12\n16\n===MEM===\n64000 30000 34000 47.5\n===DISK===\n"
                                 "/dev/sda1 / 500G 100G 400G 20%\n===UPTIME===\nup 3 days\n===LOAD===\n1 1 1\n"
                                 "===DOCKER===\n");
    QString stats;
    for (int i = 0; i < containers; ++i) {
        g_randomTexts = Texts::longest;
        const QString repository = randomText(480, (quint64(11) << 24) ^ quint64(i), true);
        const QString id = randomText(idLength, (quint64(12) << 24) ^ quint64(i));
        g_randomTexts = texts;
        const QString name = randomText(nameLength, (quint64(13) << 24) ^ quint64(i));
        const QString tag = randomText(imageLength - 480 - 1, (quint64(14) << 24) ^ (quint64(round) << 16) ^ quint64(i), true);
        out += id + QLatin1Char('|') + name + QLatin1Char('|') + repository + QLatin1Char(':') + tag
            + QStringLiteral("|Up 2 hours|running\n");
        stats += name + QStringLiteral("|1.5%|100MiB / 1.944GiB\n");
    }
    return out + QStringLiteral("---STATS---\n") + stats + QStringLiteral("---VOLUMES---\n===END===");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QCoro::Task<QString> cannedOutput(const QString* output)
{
    co_return *output;
}

// One saved server with a data folder, a history store and an SSH runner of
// its own, for a benchmark that runs a whole model.
struct OneServer {
    explicit OneServer(const QString& name)
        : ssh(QStringLiteral("/usr/bin/ssh"), runtime.path())
        , persistence(folder.path())
        , store(folder.filePath(QStringLiteral("history.db")))
    {
        server.name = name;
        server.hostname = name + QStringLiteral(".example.net");
        persistence.saveServers({ server });
    }

    QTemporaryDir folder;
    QTemporaryDir runtime;
    SSHService ssh;
    PersistenceService persistence;
    Server server = Server::makeNew();
    StatsStore store;
};

// Polls of one server through the model, each with the tags of the last one
// changed; prints the GUI thread's CPU per poll.
void benchPolls(const char* what, int mounts, int containers, int volumes, int polls, Texts texts = Texts::typical)
{
    const QString outputs[] = { collectionOutput(mounts, containers, volumes, 0, texts),
        collectionOutput(mounts, containers, volumes, 1, texts) };
    const QString* current = &outputs[0];

    OneServer one(QStringLiteral("limits"));
    const Server& server = one.server;
    StatsStore& store = one.store;
    QuietServices quiet(one.persistence, &store, one.ssh);
    AppViewModelServices& services = quiet.services;
    services.commandRunner = [&current](QString, Server) { return cannedOutput(current); };

    std::vector<double> cpu;
    std::vector<double> wall;
    qsizetype events = 0;
    {
        AppViewModel model(true, services);
        // Its loads are awaited here, so that none replaces the lists mid-run.
        model.openServerHistory(server);
        runTask(model.loadHistory(server.id));
        runTask(model.loadDeploymentEvents(server));
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        for (int i = 0; i <= polls; ++i) {
            current = &outputs[i % 2];
            const qsizetype eventsBefore = model.deploymentEvents().value(server.id).size();
            QElapsedTimer timer;
            timer.start();
            const double start = threadCpuSeconds();
            runTask(model.pollServer(server));
            QCoreApplication::processEvents();
            const double used = threadCpuSeconds() - start;
            if (i == 0)
                continue; // primes the deployment tracker
            cpu.push_back(used * 1000);
            wall.push_back(double(timer.nsecsElapsed()) / 1e6);
            events += model.deploymentEvents().value(server.id).size() - eventsBefore;
        }
        model.stopMonitoring();
    }
    std::printf("%s: output %.1f KiB (%d mounts, %d running containers, %d volumes), %d polls\n", what,
        double(outputs[0].toUtf8().size()) / 1024, mounts, containers, volumes, polls);
    std::printf("  GUI thread CPU per poll: median %.2f ms, most %.2f ms (goal at most 16 ms)\n", median(cpu),
        *std::max_element(cpu.begin(), cpu.end()));
    std::printf("  wall time per poll (parse on a worker included): median %.2f ms\n", median(wall));
    std::printf("  deployment events per poll: %.0f\n", double(events) / double(polls));
    std::fflush(stdout);
}

// The detection step alone, at the same containers.
void benchDetection(int containers, int polls)
{
    const QList<DockerContainer> lists[] = {
        StatsCollector::parseBatchedOutput(collectionOutput(0, containers, 0, 0)).docker.containers,
        StatsCollector::parseBatchedOutput(collectionOutput(0, containers, 0, 1)).docker.containers,
    };
    DeploymentTracker tracker;
    const QUuid id = QUuid::createUuid();
    const QDateTime at = QDateTime::currentDateTimeUtc();
    tracker.detect(id, lists[0], at);
    std::vector<double> cpu;
    qsizetype events = 0;
    for (int i = 1; i <= polls; ++i) {
        const double start = threadCpuSeconds();
        events += tracker.detect(id, lists[i % 2], at).size();
        cpu.push_back((threadCpuSeconds() - start) * 1000);
    }
    std::printf("deployment detection alone, %d running containers each of its own repository, every tag changed:\n"
                "  median %.2f ms per poll, %.0f events\n",
        containers, median(cpu), double(events) / polls);
    std::fflush(stdout);
}

qint64 fileBytes(const QString& path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

// Samples one second apart into a store that is closed after each phase, so
// that its write-ahead log is folded into the file.
void benchHistoryGrowth(int samples, Texts texts, int mounts = 128, int manyRepositories = 0)
{
    // Distinct outputs, so that the texts that change do so on every sample.
    const int outputs = texts == Texts::typical ? 2 : 8;
    std::vector<StatsCollector::BatchedResult> parsed;
    for (int round = 0; round < outputs; ++round)
        parsed.push_back(StatsCollector::parseBatchedOutput(manyRepositories > 0
                ? manyRepositoriesOutput(manyRepositories, round, texts)
                : collectionOutput(mounts, 1000, 1000, round, texts)));
    qint64 sampleBytes = 0;
    {
        ServerStats s;
        s.disk = parsed[0].disk;
        s.docker = parsed[0].docker;
        s.uptime = parsed[0].uptime;
        sampleBytes = s.toJson().toCompactJson().size();
    }
    const QUuid serverId = QUuid::createUuid();
    const qint64 base = QDateTime::currentSecsSinceEpoch() - 3 * samples;
    const auto sampleAt = [&](int i) {
        const StatsCollector::BatchedResult& r = parsed[std::size_t(i % outputs)];
        ServerStats s;
        s.id = QUuid::createUuid();
        s.serverId = serverId;
        s.timestamp = QDateTime::fromSecsSinceEpoch(base + i, Qt::UTC);
        s.cpu = r.cpu;
        s.cpu.usagePercent = double(i % 100);
        s.memory = r.memory;
        s.disk = r.disk;
        s.docker = r.docker;
        s.uptime = r.uptime;
        s.loadAverage = r.loadAverage;
        return s;
    };

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("history.db"));
    DeploymentTracker tracker;
    qint64 events = 0;
    const auto phase = [&](int from, int to, bool deployments) {
        StatsStore store(path);
        store.setHistoryPolicy(HistorySetting::defaultSetting().policy).waitForFinished();
        for (int i = from; i < to; ++i) {
            const ServerStats s = sampleAt(i);
            if (deployments) {
                QList<DeploymentEvent> detected = tracker.detect(serverId, s.docker.containers, s.timestamp);
                tracker.keepWithinBudget(serverId, QStringLiteral("limits"), detected);
                events += detected.size();
                if (!detected.isEmpty())
                    store.saveDeployments(detected).waitForFinished();
            } else {
                store.recordSample(s);
                if (i % 50 == 49)
                    store.flush();
            }
        }
        store.flush();
    };
    phase(0, 60, false); // the database, its tables and the first buckets
    const qint64 primed = fileBytes(path);
    phase(60, 60 + samples, false);
    const qint64 withSamples = fileBytes(path);
    phase(0, 1, true); // primes the tracker
    events = 0;
    phase(1, 1 + samples, true);
    const qint64 withDeployments = fileBytes(path);

    const double perSample = double(withSamples - primed) / samples;
    const double perDeploymentPoll = double(withDeployments - withSamples) / samples;
    const double perDay = 86400;
    const double gib = 1024.0 * 1024 * 1024;
    const char* const kind = texts == Texts::typical ? "typical" : texts == Texts::longest ? "longest" : "longest, with control characters,";
    if (manyRepositories > 0) {
        std::printf("history growth with %d running containers each of its own 480-character repository, a fresh "
                    "tag every poll, names of %s, %d samples one second apart, default history setting:\n",
            manyRepositories, texts == Texts::controls ? "256 characters with control characters" : "256 characters",
            samples);
    } else {
        std::printf("history growth at the limits (%d mounts listed), %s texts, %d samples one second apart, default "
                    "history setting:\n",
            mounts, kind, samples);
    }
    std::printf("  one sample as JSON: %.1f KiB (kept %lld mounts, %lld containers, %lld volumes)\n",
        double(sampleBytes) / 1024, qint64(parsed[0].disk.size()), qint64(parsed[0].docker.containers.size()),
        qint64(parsed[0].docker.volumes.size()));
    std::printf("  samples: %.1f KiB per sample, %.2f GiB per day at a 1 s interval, %.3f GiB at 60 s\n",
        perSample / 1024, perSample * perDay / gib, perSample * perDay / 60 / gib);
    std::printf("  deployment rows of the changed tags (%.0f events a poll): %.1f KiB per poll, %.2f GiB per day at a "
                "1 s interval\n",
        double(events) / samples, perDeploymentPoll / 1024, perDeploymentPoll * perDay / gib);
    if (events > 0)
        std::printf("  a deployment row: %.0f bytes stored\n", perDeploymentPoll * samples / double(events));
    std::printf("  stored per poll: %.1f KiB (goal at most 128 KiB)\n", (perSample + perDeploymentPoll) / 1024);
    std::printf("  both: %.2f GiB per day at 1 s, %.3f GiB at 60 s\n", (perSample + perDeploymentPoll) * perDay / gib,
        (perSample + perDeploymentPoll) * perDay / 60 / gib);
    std::fflush(stdout);
}

QCoro::Task<qint64> tableBytes(StatsStore* store, QString table)
{
    QFuture<qint64> bytes = store->pool().readAsync([table](SqliteConnection& db) {
        return db.queryInt64(QStringLiteral("SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name = ?"), table)
            .value_or(0);
    });
    co_return co_await bytes;
}

// One import pass of a collector daemon that holds `records` deployment
// records, `perSecond` a second, through the model: the bytes the
// deployments table grows by (its pages, as dbstat counts them), goal at
// most 1 MiB; then the passes until the daemon's records are all read.
void benchCollectorPass(const char* what, int records, int perSecond, bool longRows)
{
    OneServer one(QStringLiteral("collector"));
    const Server& server = one.server;
    StatsStore& store = one.store;
    FakeDaemonHost daemon;
    daemon.versions.insert(server.id, QStringLiteral("7"));
    daemon.intervals.insert(server.id, 10);
    const qint64 first = QDateTime::currentSecsSinceEpoch() - 10 * qint64(records);
    g_randomTexts = Texts::longest;
    for (int i = 0; i < records; ++i) {
        const int repository = i % perSecond + (longRows ? i : 0);
        FakeDaemonHost::Deployment record { first + i / perSecond,
            longRows ? randomText(480, (quint64(21) << 24) ^ quint64(repository), true)
                     : QStringLiteral("registry.example.com/team/service-%1").arg(repository),
            QStringLiteral("2026.03.%1").arg(i) };
        if (longRows) {
            g_randomTexts = Texts::controls;
            record.tagTo = randomText(31, (quint64(22) << 24) ^ quint64(i), true);
            record.tagFrom = randomText(31, (quint64(23) << 24) ^ quint64(i), true);
            record.containerName = randomText(256, (quint64(24) << 24) ^ quint64(i));
            g_randomTexts = Texts::longest;
        }
        daemon.deployments.append(record);
    }
    DalvernService::Options daemonOptions;
    daemonOptions.runner = daemon.runner();
    QuietServices quiet(one.persistence, &store, one.ssh, std::move(daemonOptions));
    const QString noOutput;
    quiet.services.commandRunner = [&noOutput](QString, Server) { return cannedOutput(&noOutput); };
    qint64 before = 0;
    qint64 afterFirst = 0;
    qint64 afterAll = 0;
    qint64 firstImported = 0;
    qint64 allImported = 0;
    int passes = 0;
    const qint64 lastSample = QDateTime::currentSecsSinceEpoch() - 5000;
    {
        AppViewModel model(true, quiet.services);
        before = runTask(tableBytes(&store, QStringLiteral("deployments")));
        for (; passes < 1000; ++passes) {
            // The collector samples on, so that each pass has samples to
            // import before it reads deployments.
            daemon.sampleSeconds.append(lastSample + 10 * passes);
            while (!model.daemonImportInFlight().isEmpty())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::fflush(stdout);
            const int printed = dup(STDOUT_FILENO);
            const int nowhere = open("/dev/null", O_WRONLY);
            dup2(nowhere, STDOUT_FILENO); // the pass's own lines
            const DaemonImportOutcome outcome = runTask(model.importDaemonData(server, false));
            std::fflush(stdout);
            dup2(printed, STDOUT_FILENO);
            close(printed);
            close(nowhere);
            if (passes == 0) {
                firstImported = outcome.importedDeployments;
                afterFirst = runTask(tableBytes(&store, QStringLiteral("deployments")));
            }
            allImported += outcome.importedDeployments;
            if (outcome.fetchedDeployments == 0)
                break;
        }
        afterAll = runTask(tableBytes(&store, QStringLiteral("deployments")));
        model.stopMonitoring();
    }
    std::printf("a collector daemon holding %d deployment records, %d a second, %s:\n", records, perSecond, what);
    std::printf("  one pass: %lld rows stored, the table grew by %.1f KiB (goal at most 1 MiB)\n", firstImported,
        double(afterFirst - before) / 1024);
    std::printf("  %d passes until all were read: %lld rows, %.1f KiB, %.0f bytes a row\n", passes + 1, allImported,
        double(afterAll - before) / 1024, allImported > 0 ? double(afterAll - before) / double(allImported) : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int polls = argc > 1 ? std::max(2, QByteArray(argv[1]).toInt()) : 40;
    const bool repositoriesOnly = argc > 2 && QByteArray(argv[2]) == "repositories";
    if (!repositoriesOnly) {
        benchPolls("at the limits", 128, 1000, 1000, polls);
        benchPolls("at the limits, every text at its bound", 128, 1000, 1000, polls / 2, Texts::longest);
        benchPolls("far past the limits", 10000, 16000, 4000, polls / 4);
        benchDetection(1000, polls);
        benchDetection(16000, 4);
        benchHistoryGrowth(600, Texts::typical);
        benchHistoryGrowth(120, Texts::longest);
        benchHistoryGrowth(120, Texts::controls);
        // Few mounts: the room goes to containers, and their tags change.
        benchHistoryGrowth(120, Texts::longest, 4);
        benchHistoryGrowth(120, Texts::controls, 4);
    }
    // Many long repositories: each row near or past what a page keeps of it.
    benchHistoryGrowth(120, Texts::longest, 1, 200);
    benchHistoryGrowth(120, Texts::controls, 1, 200);
    benchCollectorPass("typical records", 20000, 4, false);
    benchCollectorPass("long records (480-character repositories, names of 256 and tags of 31 characters with control "
                       "characters)",
        20000, 4, true);
    return 0;
}
