// A first import of a collector daemon's history through the application
// model: a generated daemon database of 30 days at a 10 s interval with 5
// disks and 20 containers per sample, imported over a loopback sshd, pass
// after pass, until a pass brings nothing new. Prints the wall time, the
// samples imported per second, the SSH commands run, the longest stall of
// the event loop (the GUI thread's) during the import and the peak resident
// memory of this process.
//
//   build/bench/daemon-import [days, default 30]
//
// With BENCH_STALLS set, every stall of the event loop over 16 ms is printed.
//
// Needs the test accounts of scripts/test-env (run as root).

#include "QuietServices.h"
#include "app/AppViewModel.h"
#include "daemon/DalvernService.h"
#include "model/PersistenceService.h"
#include "model/Resources.h"
#include "ssh/SSHService.h"
#include "store/StatsStore.h"
#include "support/SshdFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoroTimer>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

namespace {

constexpr qint64 interval = 10;
constexpr int disks = 5;
constexpr int containers = 20;

bool run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The daemon's files and a database of `samples` seconds `interval` apart,
// owned by the account as an installed daemon's is.
bool generateDaemon(const QString& dir, const char* account, qint64 first, qint64 samples)
{
    QDir().mkpath(dir);
    for (const char* name : { "collect.sh", "schema.sql", "retention.sh", "retention.sql" })
        QFile::copy(resources::path(QStringLiteral("daemon/") + QLatin1String(name)), dir + QLatin1Char('/') + QLatin1String(name));
    const QString db = dir + QStringLiteral("/stats.db");
    QFile schema(dir + QStringLiteral("/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly) || !run(QStringLiteral("sqlite3"), { db }, schema.readAll()))
        return false;
    const QString sql = QStringLiteral(
        "BEGIN;"
        " WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < %2)"
        " INSERT INTO system_metrics SELECT %1 + i * %3, 1000 + i % 5000, 8589934592, 4294967296 + i % 1000,"
        " 4294967296, 100, 50, 25, 536870912000, 268435456000, 86400 + i * %3, 8 FROM s;"
        " WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < %4)"
        " INSERT INTO disk_metrics SELECT ts, '/data' || n, '/dev/vd' || char(98 + n), 107374182400,"
        " 53687091200 + ts % 1000 FROM system_metrics, d;"
        " WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < %5)"
        " INSERT INTO container_names(id, name) SELECT n, 'service-' || n FROM c;"
        " INSERT INTO container_metrics SELECT ts, id, 100 + ts % 900, 104857600 + id, 1073741824, '1'"
        " FROM system_metrics, container_names;"
        " COMMIT;")
                            .arg(first)
                            .arg(samples - 1)
                            .arg(interval)
                            .arg(disks - 1)
                            .arg(containers);
    if (!run(QStringLiteral("sqlite3"), { db, sql }))
        return false;
    return run(QStringLiteral("chown"), { QStringLiteral("-R"), QLatin1String(account), dir });
}

double threadCpuMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

struct Figures {
    qint64 longestStallMs = 0;
    double longestBusyMs = 0;
    qint64 passes = 0;
    qint64 imported = 0;
    qint64 commands = 0;
    bool failed = false;
};

QCoro::Task<> importUntilCaughtUp(AppViewModel* model, Server server, Figures* figures)
{
    for (;;) {
        const DaemonImportOutcome outcome = co_await model->importDaemonData(server, false);
        if (outcome.result == DaemonImportOutcome::Result::skipped) {
            // The previous pass's claim is released a turn after it returned.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            continue;
        }
        ++figures->passes;
        figures->imported += outcome.importedSamples;
        if (outcome.result == DaemonImportOutcome::Result::failed) {
            figures->failed = true;
            std::fprintf(stderr, "import failed: %s\n", qPrintable(outcome.failure.value_or(QString())));
            break;
        }
        if (outcome.importedSamples == 0)
            break;
    }
    QCoreApplication::exit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 days = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const qint64 samples = days * 86400 / interval;
    const char* account = SshdFixture::sudoPasswordless;

    QTemporaryDir base;
    ::chmod(QFile::encodeName(base.path()).constData(), 0755);
    const QString dir = base.filePath(QStringLiteral("dalvern"));
    const qint64 first = (QDateTime::currentSecsSinceEpoch() - samples * interval) / interval * interval;
    QElapsedTimer generation;
    generation.start();
    if (!generateDaemon(dir, account, first, samples))
        return 1;
    std::printf("daemon database: %lld days at %lld s, %d disks, %d containers (%lld samples), generated in %.1f s\n",
        days, interval, disks, containers, samples, double(generation.elapsed()) / 1000.0);

    SshdFixture sshd;
    const QString error = sshd.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(error));
        return 1;
    }
    Server server = sshd.sudoServer(QLatin1String(account));
    server.name = QStringLiteral("daemon-bench");
    server.alertsEnabled = false;

    QTemporaryDir folder;
    PersistenceService persistence(folder.path());
    persistence.saveServers({ server });
    StatsStore store(folder.filePath(QStringLiteral("history.db")));
    Figures figures;

    DalvernService::Options options;
    options.remoteDir = dir;
    options.dbPath = dir + QStringLiteral("/stats.db");
    options.runner = [&figures](QString command, Server target, std::optional<double> timeout,
                         std::optional<QByteArray> input, qsizetype outputLimit) {
        ++figures.commands;
        return SSHService::shared().execute(command, target, timeout, input, std::nullopt, false, outputLimit);
    };
    QuietServices quiet(persistence, &store, SSHService::shared(), options);

    AppViewModelServices& services = quiet.services;
    services.commandRunner = [](QString command, Server target) { return SSHService::shared().execute(command, target); };
    services.savePasswords = [](SSHPasswords, QUuid) -> QCoro::Task<> {
        throw std::logic_error("The import benchmark saves no passwords");
        co_return;
    };

    QElapsedTimer wall;
    wall.start();
    {
        AppViewModel model(true, services);
        std::optional<QCoro::Task<>> passes;
        QTimer::singleShot(0, &model, [&] { passes.emplace(importUntilCaughtUp(&model, server, &figures)); });
        // A tick every 2 ms: a later one is a stall of the event loop.
        constexpr qint64 tickMs = 2;
        // On a loaded machine the wall time includes waits for a core, so the
        // GUI thread's own processor time between ticks is measured too.
        QElapsedTimer sinceTick;
        sinceTick.start();
        double lastCpuMs = threadCpuMs();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 stall = sinceTick.restart() - tickMs;
            const double cpu = threadCpuMs();
            figures.longestBusyMs = std::max(figures.longestBusyMs, cpu - lastCpuMs);
            lastCpuMs = cpu;
            if (qEnvironmentVariableIsSet("BENCH_STALLS") && stall > 16)
                std::printf("stall %lld ms\n", stall);
            figures.longestStallMs = std::max(figures.longestStallMs, stall);
        });
        ticker.start(tickMs);
        QCoreApplication::exec();
    }
    store.flush();
    const double elapsed = double(wall.elapsed()) / 1000.0;
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("import until caught up: %lld passes, %.1f s\n", figures.passes, elapsed);
    std::printf("  samples imported: %lld of %lld (%.0f per second)\n", figures.imported, samples,
        elapsed > 0 ? double(figures.imported) / elapsed : 0);
    std::printf("  SSH commands: %lld\n", figures.commands);
    std::printf("  longest event-loop stall: %lld ms wall, %.1f ms of the GUI thread's processor time\n",
        figures.longestStallMs, figures.longestBusyMs);
    std::printf("  peak resident memory: %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
    return figures.failed ? 1 : 0;
}
